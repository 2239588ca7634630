/*
 * Builds the text of the variable-dump macro: the stringised argument list is split into names,
 * each value is rendered according to its type, and the pairs are joined as `name = value`. The
 * channel's Wants check comes before any formatting, so the value expressions are only evaluated
 * and formatted when the level is wanted.
 */
#pragma once

// The variable-dump statement: QND_LOG_VALUES(Sqlite, LogInfo, errorCode, sql)
// logs `errorCode = 1, sql = "select 1"`.

#include "libs/common/debug/Log.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace common::debug {

// Items of an argument-list text, split at top-level commas; leading blanks removed.
std::vector<std::string> SplitArgumentList(std::string_view text);

// A text value in double quotes with C escapes; a null text is "(null)".
std::string QuoteValue(const char* text);
std::string QuoteValue(std::string_view text);

// Picks a rendering at compile time: strings and C strings (string literals included, through
// decay) are quoted, bool becomes 1 or 0, character types print as numbers, other arithmetic and
// enum types go through std::to_string with enums widened to long long, pointers print with %p,
// and anything else uses boost::format's stream output. E.g. char 'A' gives 65 and a null const
// char* gives (null).
template <class T> std::string ValueText(const T& value)
{
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>)
        return QuoteValue(std::string_view(value));
    else if constexpr (std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>)
        return QuoteValue(static_cast<const char*>(value));
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "1" : "0";
    else if constexpr (std::is_same_v<
                           T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
        return std::to_string(static_cast<int>(value));
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return std::to_string(static_cast<std::conditional_t<std::is_enum_v<T>, long long, T>>(value));
    else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return (boost::format("%p") % static_cast<const void*>(value)).str();
    else
        return (boost::format("%1%") % value).str();
}

// Names are paired with values by position: extra names are ignored and a value without a name
// prints as "?". E.g. names "a, f(b, c)" with values 2 and 3 give `a = 2, f(b, c) = 3`, the inner
// comma staying inside the second name.
template <class... Args> std::string FormatValues(std::string_view names, const Args&... values)
{
    const std::vector<std::string> items = SplitArgumentList(names);
    const std::string texts[] = {ValueText(values)...};
    std::string message;
    for (size_t i = 0; i < sizeof...(Args); ++i) {
        if (i)
            message += ", ";
        message += i < items.size() ? items[i] : std::string("?");
        message += " = ";
        message += texts[i];
    }
    return message;
}

} // namespace common::debug

// The static LogSite is built once per call site, on its first wanted message; the do-while(0)
// wrapper makes the macro behave as one statement, including after an unbraced if.
#define QND_LOG_VALUES(Channel, Level, ...)                                                                  \
    do {                                                                                                     \
        const ::common::debug::LogChannel& qndChannel_ = ::common::debug::channels::Channel;                 \
        if (qndChannel_.Wants(Level)) {                                                                      \
            static const ::common::debug::LogSite qndSite_(__FILE__, __LINE__, __PRETTY_FUNCTION__);         \
            ::common::debug::EmitMessage(qndSite_, qndChannel_, (Level),                                     \
                                         ::common::debug::FormatValues(#__VA_ARGS__, __VA_ARGS__));          \
        }                                                                                                    \
    } while (0)
