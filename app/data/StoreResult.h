#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tarnwick {

// An error the store reports instead of throwing or ignoring it.
class StoreError {
public:
    enum class Code {
        None,
        CannotOpen,     // the folder or the file cannot be created, opened or read
        NotADatabase,   // the file is not a database of ours (not SQLite, or foreign tables)
        Truncated,      // the file is shorter than its header says
        NewerVersion,   // written by a newer program: never touched
        NotLoaded,      // the store has not been loaded (or failed to load)
        InvalidRequest, // unknown key path, wrong entity...
        Sqlite,         // the database engine reported an error
    };

    StoreError() = default;
    StoreError(Code code, QString message) : m_code(code), m_message(std::move(message)) {}

    bool isError() const { return m_code != Code::None; }
    Code code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    Code m_code = Code::None;
    QString m_message;
};

// A value or an error.
template <class T>
class StoreResult {
public:
    StoreResult(T value) : m_value(std::move(value)) {}
    StoreResult(StoreError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.isError(); }
    const StoreError& error() const { return m_error; }
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    // A temporary result hands its value out, so `for (x : fetch(...).value())` is safe.
    T value() && { return std::move(*m_value); }
    T valueOr(T fallback) const { return ok() ? *m_value : std::move(fallback); }

private:
    std::optional<T> m_value;
    StoreError m_error;
};

template <>
class StoreResult<void> {
public:
    StoreResult() = default;
    StoreResult(StoreError error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.isError(); }
    const StoreError& error() const { return m_error; }

private:
    StoreError m_error;
};

} // namespace tarnwick
