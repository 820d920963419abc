// A callable that owns what it captures and can only be moved: the form of
// every one-shot job handed to another thread.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace orvex::lsp::runtime {

class UniqueFunction {
public:
  UniqueFunction() = default;
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> && std::is_invocable_v<F &>)
      UniqueFunction(F &&function) // NOLINT: converts like a lambda to std::function
      : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(function))) {}

  void operator()() { body_->call(); }

private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <typename F> struct Body final : Base {
    explicit Body(F &&f) : function(std::move(f)) {}
    explicit Body(const F &f) : function(f) {}
    void call() override { function(); }
    F function;
  };

  std::unique_ptr<Base> body_;
};

} // namespace orvex::lsp::runtime
