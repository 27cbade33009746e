// The non-interactive work mode (driver::work_noninteractive, declared in work_modes.h) runs the
// one command of the options straight through; these are the parts of it that tests reach alone.
#pragma once

#include <iosfwd>
#include <string>

// The removal confirmation: writes `title` and `question` with a "[y/N]" hint to `out` and reads
// one line from `in`. True only for an answer that begins with "y" or "Y" (after blanks); an
// empty answer and the end of input mean No.
bool confirmRemoval(std::istream& in, std::ostream& out, const std::string& title, const std::string& question);
