// Filling a localized message text with its values.
#pragma once

#include <boost/format.hpp>

#include <string>

#include "system/translate.h"

// A boost::format of the text of message key `key` in the current language. A text with fewer
// or more directives than the values given (a missing translation, say) does not throw: extra
// values are dropped and missing ones print nothing.
inline boost::format messageFormat(const std::string& key) {
    boost::format format(translate(key));
    format.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
    return format;
}
