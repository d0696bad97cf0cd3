// The one shape of an outcome that can be refused: a value, or a refusal
// that says what kind of refusal it is (which decides the exit code), why,
// and at which script line where there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace marvolt {

enum class RefusalKind {
  Usage,         // an option or argument that makes no sense
  BadInput,      // an input file that cannot be used
  NoCable,       // no cable, or one that does not answer
  Failure,       // the device failed, differs, is not blank or is protected; the chain is broken
  CannotCreate,  // an output that cannot be written
  Interrupted,   // a stop request ended the job
};

struct Refusal {
  RefusalKind kind = RefusalKind::Failure;
  std::string text;                   // for the user, in the chosen language
  std::optional<std::uint32_t> line;  // the script line it stopped at, when a script ran
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Refusal& refusal() const { return std::get<1>(state_); }

 private:
  std::variant<T, Refusal> state_;
};

// The outcome of work that gives no value.
struct Done {};
using Outcome = Result<Done>;

// How a job ended: passed, or refused with a kind; a stop by a signal
// keeps the signal (0 when it is not known).
struct Ending {
  std::optional<RefusalKind> refusal;  // none: passed
  int signal = 0;
  bool passed() const { return !refusal; }
  bool operator==(const Ending&) const = default;
};

inline Refusal Refuse(RefusalKind kind, std::string text, std::optional<std::uint32_t> line = std::nullopt) {
  return Refusal{kind, std::move(text), line};
}

}  // namespace marvolt
