// Real fitter and maker files are read from the shared test data folder. A
// test without them is skipped where the folder may be missing, and fails
// where it must be there (CI sets MARVOLT_REQUIRE_TESTDATA).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define MARVOLT_NEEDS_REAL_DATA(present, what)                  \
  do {                                                          \
    if (!(present)) {                                           \
      if (std::getenv("MARVOLT_REQUIRE_TESTDATA") != nullptr) { \
        FAIL() << "real test data missing: " << what;           \
      }                                                         \
      GTEST_SKIP() << "no real test data: " << what;            \
    }                                                           \
  } while (false)
