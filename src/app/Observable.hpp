#pragma once
// Change announcements for observable state. A published field announces every write to its
// owner's willChange signal before the value changes, then tells its own subscribers the new value.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ambrelle {

// Disconnects on reset or destruction; movable, so it can live in a bag of subscriptions.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept : disconnect_(std::move(o.disconnect_)) { o.disconnect_ = nullptr; }
    Connection& operator=(Connection&& o) noexcept {
        if (this != &o) {
            reset();
            disconnect_ = std::move(o.disconnect_);
            o.disconnect_ = nullptr;
        }
        return *this;
    }
    ~Connection() { reset(); }
    void reset() {
        if (disconnect_) {
            auto d = std::move(disconnect_);
            disconnect_ = nullptr;
            d();
        }
    }
    // Keeps the subscription for the life of the signal.
    void release() { disconnect_ = nullptr; }

private:
    std::function<void()> disconnect_;
};

template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : slots_(std::make_shared<List>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(Slot slot) {
        auto id = ++slots_->next;
        slots_->items.emplace_back(id, std::make_shared<Slot>(std::move(slot)));
        std::weak_ptr<List> weak = slots_;
        return Connection([weak, id] {
            if (auto list = weak.lock())
                std::erase_if(list->items, [id](const auto& e) { return e.first == id; });
        });
    }

    // Slots added or removed during an emit take effect from the next emit.
    void emit(Args... args) const {
        auto copy = slots_->items;
        for (auto& [id, slot] : copy) (*slot)(args...);
    }

    size_t size() const { return slots_->items.size(); }

private:
    struct List {
        std::uint64_t next = 0;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Slot>>> items;
    };
    std::shared_ptr<List> slots_;
};

template <class T>
class Published {
public:
    Published(Signal<>& willChange, T initial = T{}) : willChange_(willChange), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T value) {
        willChange_.emit();
        value_ = std::move(value);
        changes_.emit(value_);
    }

    // One announcement for an in-place change.
    template <class F>
    void modify(F&& f) {
        willChange_.emit();
        f(value_);
        changes_.emit(value_);
    }

    // Told the new value after each write.
    Signal<const T&>& changes() { return changes_; }

private:
    Signal<>& willChange_;
    T value_;
    Signal<const T&> changes_;
};

}  // namespace ambrelle
