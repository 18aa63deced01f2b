#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quorba::model {

/// What a caller may do about a failure besides telling its reason.
enum class failureKind {
    other,    // nothing more
    missing,  // what the call was asked about does not exist
    shortage, // the system lacked processes or descriptors: another try may succeed
};

/// Why a call failed, in a sentence without a final stop, as it is shown.
struct failure {
    std::string reason;
    failureKind kind = failureKind::other;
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
    /// Whether it failed, and in this way.
    bool failedAs(failureKind kind) const { return !ok() && std::get<1>(held).kind == kind; }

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
    result(failure given) : why(std::move(given.reason)), kind(given.kind), failed(true) {}

    bool ok() const { return !failed; }
    explicit operator bool() const { return ok(); }
    /// Why it failed; empty when it did not.
    const std::string& reason() const { return why; }
    /// Whether it failed, and in this way.
    bool failedAs(failureKind asked) const { return failed && kind == asked; }

private:
    std::string why;
    failureKind kind = failureKind::other;
    bool failed = false;
};

} // namespace quorba::model
