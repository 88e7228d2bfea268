#pragma once
// A reference-counted callback handle, the platform's "block". Copying, assigning and destroying a
// handle only moves a reference count: they never allocate. Only making one from a callable
// allocates, so do that off the render thread. An empty handle is "absent".

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform
{

template <class Signature> class Block;

template <class R, class... Args> class Block<R(Args...)>
{
public:
    Block() noexcept = default;
    Block(std::nullptr_t) noexcept {}

    // Control thread: wraps a callable; allocates once.
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Block> && std::is_invocable_r_v<R, F&, Args...>)
        Block(F&& callable)
        : function_(std::make_shared<const std::function<R(Args...)>>(std::forward<F>(callable)))
    {
    }

    // Any thread. Calling an absent handle is a programming error: test it first.
    R operator()(Args... args) const { return (*function_)(std::forward<Args>(args)...); }

    explicit operator bool() const noexcept { return function_ != nullptr; }
    friend bool operator==(const Block& block, std::nullptr_t) noexcept { return !block; }

    // True when both handles share one callable.
    bool sharesCallableWith(const Block& other) const noexcept { return function_ == other.function_; }
    long useCount() const noexcept { return function_.use_count(); }

private:
    std::shared_ptr<const std::function<R(Args...)>> function_;
};

} // namespace platform
