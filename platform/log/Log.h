#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <variant>

namespace lumvar::log {

/// One value for a printf-style placeholder: `%@` takes text, `%d` and `%lu` whole numbers,
/// `%.2f` a double.
using Arg = std::variant<QString, std::int64_t, std::uint64_t, double>;

/// Fills `format` (UTF-8, as the diagnostics are written in the sources) with `args` in order.
/// Numbers are formatted the same whatever the locale. A placeholder without a value stays as it
/// is; surplus values are ignored. `%%` is a literal percent sign. Control characters in text
/// values (line breaks included) are written as escapes ("\\n", "\\x1b", "\\u2028"), so a value
/// can never start a line of its own.
[[nodiscard]] QString format(const char *format, std::initializer_list<Arg> args = {});

/// Writes one diagnostic line to the system log (ident "lumvar") and to standard error. `line`
/// must already begin with "Lumvar: ". Safe from any thread.
void writeLine(const QString &line);

/// `writeLine(format(...))`.
void line(const char *format, std::initializer_list<Arg> args = {});

} // namespace lumvar::log
