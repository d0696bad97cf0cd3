# The layer check against one-file trees: each include below must pass or
# fail as the layer order says. Guards the order itself, which the check of
# src/ alone cannot: a layer wrongly allowed passes there unseen.
# Run as a script: cmake -DCHECK=<CheckLayers.cmake> -DWORK=<scratch folder> -P layer_order.cmake
cmake_minimum_required(VERSION 3.25)

set(passes
    device:jed device:util svfgen:device control:device xsvf:svf control:xsvf)
set(fails
    device:svfgen device:control device:sim device:jtag device:svf
    sim:device jed:device util:device jtag:device svf:device cli:device ui:device
    svf:xsvf xsvf:control xsvf:device cli:xsvf)

set(failures "")
foreach(kind passes fails)
  foreach(pair ${${kind}})
    string(REPLACE ":" ";" ends ${pair})
    list(GET ends 0 from)
    list(GET ends 1 to)
    set(tree ${WORK}/${from}_uses_${to})
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/${from}/probe.cpp "#include \"${to}/probe.h\"\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(kind STREQUAL "passes" AND NOT rc EQUAL 0)
      string(APPEND failures "  ${from} -> ${to} was refused:\n${out}\n")
    elseif(kind STREQUAL "fails" AND (rc EQUAL 0 OR NOT out MATCHES "${from} may not use ${to}"))
      string(APPEND failures "  ${from} -> ${to} was not refused (${rc}):\n${out}\n")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failures)
  message(FATAL_ERROR "The layer check does not keep the order:\n${failures}")
endif()
