// The vdir layout: calendars are the subdirectories of the root whose names do not start
// with a dot; items are the *.ics files in them. Reading never blocks and never follows
// anything that is not a regular file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace calendar_linux {

// Calendar directory names, in byte order.
std::vector<std::string> calendarNames(const std::string& root);
// Item file names of one calendar, in byte order.
std::vector<std::string> itemNames(const std::string& calendarDirectory);

// The content of a regular file (symbolic links followed) of at most `maximumBytes`;
// nothing for anything else: missing, a directory, a FIFO, a device, too large, unreadable.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maximumBytes);

}  // namespace calendar_linux
