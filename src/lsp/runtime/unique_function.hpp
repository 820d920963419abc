// A callable that owns what it captures and can only be moved: the form of
// every one-shot job handed to another thread, and of work a request hands
// to the database owner. It stands in for `std::move_only_function`, which
// the libc++ of the fuzzing toolchain (16) does not have.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace orvex::lsp::runtime {

template <typename Signature> class UniqueFunction;

/// `UniqueFunction<R(Args...)>` holds any callable invocable as `R(Args...)`
/// that may be move-only. Calling an empty one is undefined, as with
/// `std::move_only_function`; `explicit operator bool` tells whether it holds
/// one.
template <typename R, typename... Args> class UniqueFunction<R(Args...)> {
public:
  UniqueFunction() = default;
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> &&
           std::is_invocable_r_v<R, std::decay_t<F> &, Args...>)
      UniqueFunction(F &&function) // NOLINT: converts like a lambda to std::function
      : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(function))) {}

  R operator()(Args... args) { return body_->call(std::forward<Args>(args)...); }
  explicit operator bool() const noexcept { return body_ != nullptr; }

private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename F> struct Body final : Base {
    explicit Body(F &&f) : function(std::move(f)) {}
    explicit Body(const F &f) : function(f) {}
    R call(Args... args) override {
      if constexpr (std::is_void_v<R>) {
        function(std::forward<Args>(args)...);
      } else {
        return function(std::forward<Args>(args)...);
      }
    }
    F function;
  };

  std::unique_ptr<Base> body_;
};

} // namespace orvex::lsp::runtime
