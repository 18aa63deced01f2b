#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorba::model {

/// Why a call failed, in a sentence without a final stop, as it is shown.
struct failure {
    std::string reason;
};

/// What a call that can fail gives: its value, or the reason it has none.
template <class T>
class [[nodiscard]] result {
public:
    result(T value) : held(std::in_place_index<0>, std::move(value)) {}
    result(failure why) : held(std::in_place_index<1>, std::move(why)) {}

    bool ok() const { return held.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& operator*() { return std::get<0>(held); }
    const T& operator*() const { return std::get<0>(held); }
    T* operator->() { return &std::get<0>(held); }
    const T* operator->() const { return &std::get<0>(held); }
    /// The value, or otherwise when the call failed.
    T valueOr(T otherwise) const { return ok() ? std::get<0>(held) : std::move(otherwise); }

    /// Why it failed; empty when it did not.
    const std::string& reason() const { return ok() ? noReason() : std::get<1>(held).reason; }

private:
    static const std::string& noReason() {
        static const std::string none;
        return none;
    }

    std::variant<T, failure> held;
};

/// What a call that can fail and gives nothing else gives.
template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(failure given) : why(std::move(given.reason)), failed(true) {}

    bool ok() const { return !failed; }
    explicit operator bool() const { return ok(); }
    /// Why it failed; empty when it did not.
    const std::string& reason() const { return why; }

private:
    std::string why;
    bool failed = false;
};

} // namespace quorba::model
