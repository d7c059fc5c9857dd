// The one result type of the project: a value or an error, never an exception across layers.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

// Plain error with a human-readable text; layers that report texts to the page use the
// system's own wording in `message`.
struct Error {
  std::string message;
  // Two errors are equal exactly when their messages are equal.
  bool operator==(const Error&) const = default;
};

// Wrapping the error lets Result tell a failure from a value, even when T and E are the same type.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
// A message given as text becomes Failure<Error> directly.
inline Failure<Error> fail(const char* message) { return {Error{message}}; }
inline Failure<Error> fail(std::string message) { return {Error{std::move(message)}}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  // This constructor is implicit, so a function returning Result can write either "return value;"
  // or "return fail(...);".
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
    requires std::is_constructible_v<E, U>
  Result(Failure<U> f) : data_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // On an error result, std::get throws std::bad_variant_access, so check has_value() first.
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  // The rvalue overloads move the value or error out of a temporary Result.
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-constructed Result<void> is a success.
  Result() = default;
  template <class U>
    requires std::is_constructible_v<E, U>
  Result(Failure<U> f) : error_(E(std::move(f.error))), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  // error_ is only meaningful when ok_ is false.
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;
inline Status ok() { return {}; }

}  // namespace common
