// The four values that carry a request to the agent and its response back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// `status` asks what a request would meet (the store, the access decision) and changes
// nothing; hosts of the first two actions never send it.
enum class HelperAction { importEvents, exportEvent, status };

// The action whose wire string is exactly `raw` (case-sensitive, nothing trimmed), or nothing.
std::optional<HelperAction> helperActionFromRawValue(std::string_view raw);
// "import", "export" or "status".
std::string_view rawValue(HelperAction action);

class HelperRequest {
 public:
  HelperRequest(HelperAction action, std::optional<std::int64_t> daysAhead,
                std::optional<std::string> title, std::optional<double> startDateMs,
                std::optional<std::string> recurrence,
                std::optional<std::vector<std::int64_t>> weeklyDays);

  HelperAction action() const { return action_; }
  const std::optional<std::int64_t>& daysAhead() const { return daysAhead_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<double>& startDateMs() const { return startDateMs_; }
  const std::optional<std::string>& recurrence() const { return recurrence_; }
  const std::optional<std::vector<std::int64_t>>& weeklyDays() const { return weeklyDays_; }

  bool operator==(const HelperRequest&) const = default;

 private:
  HelperAction action_;
  std::optional<std::int64_t> daysAhead_;
  std::optional<std::string> title_;
  std::optional<double> startDateMs_;
  std::optional<std::string> recurrence_;
  std::optional<std::vector<std::int64_t>> weeklyDays_;
};

class CalendarEventPayload {
 public:
  CalendarEventPayload(std::string id, std::string title, double startMs, bool isAllDay);

  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  double startMs() const { return startMs_; }
  bool isAllDay() const { return isAllDay_; }

  bool operator==(const CalendarEventPayload&) const = default;

 private:
  std::string id_;
  std::string title_;
  double startMs_;
  bool isAllDay_;
};

class HelperResponse {
 public:
  HelperResponse(bool ok, std::optional<std::vector<CalendarEventPayload>> events,
                 std::optional<std::string> error);

  bool ok() const { return ok_; }
  const std::optional<std::vector<CalendarEventPayload>>& events() const { return events_; }
  const std::optional<std::string>& error() const { return error_; }

  bool operator==(const HelperResponse&) const = default;

 private:
  bool ok_;
  std::optional<std::vector<CalendarEventPayload>> events_;
  std::optional<std::string> error_;
};

}  // namespace agent
