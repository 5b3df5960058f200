// The JSON form of requests and responses: reading and writing in both directions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records.h"

namespace agent {

// The request that the document holds, or nothing; all or nothing.
std::optional<HelperRequest> decodeHelperRequest(std::string_view bytes);
// The response that the document holds, or nothing; all or nothing.
std::optional<HelperResponse> decodeHelperResponse(std::string_view bytes);

// The answer to a status request: {"ok":true,"store":..,"access":..} and, when they apply,
// "storeError", "askError" and "accessFile". `access` is "granted", "denied" or "not-asked".
struct StatusAnswer {
  std::string store;
  std::string access;
  std::optional<std::string> storeError;
  std::optional<std::string> askError;
  std::optional<std::string> accessFile;
};

// Compact documents with the keys in their fixed order and absent fields left out. Nothing
// when a time is not finite, which JSON cannot carry. Bytes of a string that are not valid
// UTF-8 are written as U+FFFD, so the document is always valid UTF-8.
std::optional<std::string> encode(const HelperResponse& response);
std::optional<std::string> encode(const HelperRequest& request);
std::optional<std::string> encode(const CalendarEventPayload& payload);
std::optional<std::string> encode(const StatusAnswer& answer);

}  // namespace agent
