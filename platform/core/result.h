// Errors as values: a failed operation carries a number and a description that a log line or
// a message box can show. Nothing in the system throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vh {

struct Error {
    long number = 0; // the platform's or the design's error number; 0 when it has none
    std::string source; // who raised it ("ferrox.cRegistry", "gs", ...)
    std::string description; // what a user or a log reader needs to know
};

template<class T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    { }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error))
    { }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        assert(ok());
        return std::get<0>(m_data);
    }
    const T& value() const&
    {
        assert(ok());
        return std::get<0>(m_data);
    }
    T&& value() &&
    {
        assert(ok());
        return std::get<0>(std::move(m_data));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const
    {
        assert(!ok());
        return std::get<1>(m_data);
    }

private:
    std::variant<T, Error> m_data;
};

template<> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
    { }

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const Error& error() const
    {
        assert(!ok());
        return *m_error;
    }

private:
    std::optional<Error> m_error;
};

inline Error makeError(std::string description, long number = 0, std::string source = {})
{
    return Error {number, std::move(source), std::move(description)};
}

// The error number of a value that a call cannot take (a path that is not absolute, parameters that
// do not split into words), as callers know it from the platform the system stands in for.
inline constexpr long kInvalidParameter = 87;

} // namespace vh
