// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/routes.h"

#include <new>
#include <nlohmann/json.hpp>

#include "cli/values.h"
#include "encoding/track_text.h"
#include "encoding/verified_write.h"
#include "station/headers.h"
#include "station/json_text.h"
#include "station/limits.h"
#include "station/page.h"
#include "station/token.h"

namespace station {
namespace {

using nlohmann::json;

// A request's view of the reader in use, which it keeps for as long as it runs.
struct Held {
  Device& device;
  Batches& batches;
  Sessions& sessions;
};

constexpr std::string_view batchPrefix = "/api/batch/";
constexpr const char* jsonType = "application/json";

// The body must already be JSON text: it is sent as it stands. The null last member marks a
// response without a stream.
Response jsonResponse(int status, std::string body) {
  return {status, jsonType, {}, std::move(body), nullptr};
}

Response failure(int status, const std::string& error) {
  return jsonResponse(status, jsonText(json{{"error", error}}));
}

// Names the state that holds the device, so that the page can tell the user what to wait for.
Response busy(State running) {
  return jsonResponse(
      409, jsonText(json{{"error", "the device is busy"}, {"running", stateName(running)}}));
}

// The refusal as the path's kind of client reads it: JSON for the API, text for a browser.
Response refused(const Request& head, const Refusal& refusal) {
  // rfind with position 0 tests only the start of the path, so "/api/read" matches and
  // "/page/api/" does not.
  if (head.path.rfind(apiPrefix, 0) == 0) {
    return failure(refusal.status, refusal.reason);
  }
  return {refusal.status, "text/plain; charset=utf-8", {}, refusal.reason + "\n", nullptr};
}

// A track selector the device takes: 2, 3 or 23.
std::optional<std::int16_t> trackOf(const json& value) {
  // Only JSON integers pass: 23.0 and "23" are both refused.
  if (!value.is_number_integer()) {
    return std::nullopt;
  }
  // Read wide and compared before narrowing: 65559 cast straight to 16 bits would come out as 23
  // and pass.
  const auto track = value.get<long long>();
  if (track != 2 && track != 3 && track != 23) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(track);
}

std::optional<int> retriesOf(long long retries) {
  if (retries < 0 || retries > encoding::mostRetries) {
    return std::nullopt;
  }
  return static_cast<int>(retries);
}

constexpr const char* clientGone = "the client going away";
constexpr const char* trackWanted = "\"track\" is 2, 3 or 23 for both";
const std::string retriesWanted =
    "\"retries\" is a whole number from 0 to " + std::to_string(encoding::mostRetries);

Response readCard(Held& station, const Request& request) {
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    return failure(400, "the body is {\"track\":23}");
  }
  const std::optional<std::int16_t> track = trackOf(body.value("track", json(23)));
  if (!track) {
    return failure(400, trackWanted);
  }
  State running = State::idle;
  const std::optional<Transaction> transaction = station.device.begin(State::reading, running);
  if (!transaction) {
    return busy(running);
  }
  // A read waits for a swipe: a peer that leaves ends the wait rather than the deadline.
  const CancelOnGone watch(request.peer, [&station] { station.device.cancel(clientGone); });
  return jsonResponse(200, station.device.read(*track));
}

Response writeCard(Held& station, const Request& request) {
  const json body = json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string()) {
    return failure(400, "the body is {\"track\":23,\"text\":\"TRACK2|TRACK3\"}");
  }
  const std::optional<std::int16_t> track = trackOf(body.value("track", json(23)));
  if (!track) {
    return failure(400, trackWanted);
  }
  const json verify = body.value("verify", json(true));
  const json retries = body.value("retries", json(0));
  if (!verify.is_boolean()) {
    return failure(400, "\"verify\" is true or false");
  }
  const std::optional<int> tries =
      retries.is_number_integer() ? retriesOf(retries.get<long long>()) : std::nullopt;
  if (!tries) {
    return failure(400, retriesWanted);
  }
  const std::string text = body["text"].get<std::string>();
  if (*track == 23 && text.find('|') == std::string::npos) {
    return failure(400, "track 23 takes both tracks as \"TRACK2|TRACK3\", with the \"|\"");
  }
  for (const std::string& refusal :
       {encoding::unsendable(*track, text), encoding::cardMisfit(*track, text)}) {
    if (!refusal.empty()) {
      return failure(400, refusal);
    }
  }
  State running = State::idle;
  const std::optional<Transaction> transaction = station.device.begin(State::writing, running);
  if (!transaction) {
    return busy(running);
  }
  const CancelOnGone watch(request.peer, [&station] { station.device.cancel(clientGone); });
  return jsonResponse(200, station.device.write({*track, text, verify.get<bool>(), *tries}));
}

Response startBatch(Held& station, const Request& request) {
  BatchSettings settings;
  const std::string_view track = queryValue(request.query, "track");
  const std::string_view verify = queryValue(request.query, "verify");
  const std::string_view retries = queryValue(request.query, "retries");
  if (!track.empty()) {
    const std::optional<std::int64_t> number = cli::wholeNumber(track);
    const std::optional<std::int16_t> selector =
        number ? trackOf(json(*number)) : std::optional<std::int16_t>();
    if (!selector) {
      return failure(400, "track is 2, 3 or 23 for both");
    }
    settings.track = *selector;
  }
  if (!verify.empty()) {
    if (verify != "true" && verify != "false") {
      return failure(400, "verify is true or false");
    }
    settings.verify = verify == "true";
  }
  if (!retries.empty()) {
    const std::optional<std::int64_t> number = cli::wholeNumber(retries);
    const std::optional<int> tries = number ? retriesOf(*number) : std::nullopt;
    if (!tries) {
      return failure(
          400, "retries is a whole number from 0 to " + std::to_string(encoding::mostRetries));
    }
    settings.retries = *tries;
  }
  Batches::Started started = queryValue(request.query, "check") == "true"
                                 ? station.batches.check(request.body, settings)
                                 : station.batches.start(request.body, settings);
  return jsonResponse(started.status, std::move(started.body));
}

// One event of the stream: its number, for a reconnect to go on from, and its object.
std::string eventText(std::size_t index, const std::string& object) {
  // The blank line ends an event, so object has to be a single line. Number 4 becomes "id: 4",
  // then "data: " with the object, then the empty line.
  return "id: " + std::to_string(index) + "\ndata: " + object + "\n\n";
}

Response batchEvents(Held& station, const std::shared_ptr<Batch>& batch, const Request& request) {
  std::shared_ptr<void> place = station.sessions.streamPlace(request.session);
  if (!place) {
    return failure(429, "this session holds " + std::to_string(mostStreamsPerSession) +
                            " event streams already: close one first");
  }
  std::size_t first = 0;
  if (const std::optional<std::int64_t> last = cli::wholeNumber(request.lastEventId)) {
    first = static_cast<std::size_t>(*last) + 1;
  }
  Response response{200, "text/event-stream", {}, "", nullptr};
  response.stream = [batch, first, place = std::move(place)](const StreamSink& sink) {
    for (std::size_t next = first;;) {
      std::string event;
      bool ended = false;
      if (batch->event(next, event, eventHeartbeat, ended)) {
        if (!sink(eventText(next, event))) {
          return;
        }
        ++next;
      } else if (ended || !sink(": waiting\n\n")) {
        return;
      }
    }
  };
  return response;
}

// /api/batch/ID/events and /api/batch/ID/stop.
Response batchRoute(Held& station, const Request& request) {
  const std::string_view rest = std::string_view(request.path).substr(batchPrefix.size());
  const std::size_t slash = rest.find('/');
  const std::string id(rest.substr(0, slash));
  const std::string_view action =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  const std::shared_ptr<Batch> batch = station.batches.find(id);
  if (!batch) {
    return failure(404, "no batch " + id + " since the station started");
  }
  if (action == "events" && request.method == "GET") {
    return batchEvents(station, batch, request);
  }
  if (action == "stop" && request.method == "POST") {
    return jsonResponse(200, jsonText(json{{"stopping", station.batches.stop(id)}}));
  }
  return failure(404, "no such request: " + request.method + " " + request.path);
}

// GET and POST /api/reader: the ports to choose from, and a choice.
Response readerRoute(Station& station, const Request& request) {
  if (request.method != "POST") {
    return jsonResponse(200, station.reader.object());
  }
  if (!station.reader.pickable()) {
    return failure(409,
                   "the station was started with --port or --emulate: its reader is the "
                   "command line's");
  }
  const json body = json::parse(request.body, nullptr, false);
  Choice choice;
  if (body.is_object() && body.size() == 1 && body.value("emulate", json()) == json(true)) {
    choice.emulate = true;
  } else if (body.is_object() && body.size() == 1 && body.contains("port") &&
             body["port"].is_string() && !body["port"].get<std::string>().empty()) {
    choice.port = body["port"].get<std::string>();
  } else {
    return failure(400, "the body is {\"port\":\"PATH\"} or {\"emulate\":true}");
  }
  Reader::Failure failed;
  if (!station.reader.choose(choice, failed)) {
    return failure(failed.httpStatus, failed.words);
  }
  json answer = json::parse(station.reader.object());
  if (const std::string error = saveChoice(station.settings, choice); !error.empty()) {
    answer["note"] =
        "the choice is not remembered for the next start: " + station.settings + ": " + error;
  }
  return jsonResponse(200, jsonText(answer));
}

Response deviceApi(Held& station, const Request& request) {
  const bool post = request.method == "POST";
  if (request.path == "/api/device" && !post) {
    return jsonResponse(200, station.device.object());
  }
  if (request.path == "/api/read" && post) {
    return readCard(station, request);
  }
  if (request.path == "/api/write" && post) {
    return writeCard(station, request);
  }
  if (request.path == "/api/cancel" && post) {
    return jsonResponse(200, jsonText(json{{"cancelled", station.device.cancel()}}));
  }
  if (request.path == filePath && post) {
    return startBatch(station, request);
  }
  if (request.path.rfind(batchPrefix, 0) == 0) {
    return batchRoute(station, request);
  }
  return failure(404, "no such request: " + request.method + " " + request.path);
}

Response api(Station& station, const Request& request) {
  if (request.path == "/api/reader") {
    return readerRoute(station, request);
  }
  const std::shared_ptr<Bound> bound = station.reader.current();
  if (!bound) {
    if (request.path == "/api/device" && request.method != "POST") {
      return jsonResponse(200, station.reader.noneObject());
    }
    if (request.path == "/api/cancel" && request.method == "POST") {
      return jsonResponse(200, jsonText(json{{"cancelled", false}}));
    }
    const bool deviceRoute = request.path == "/api/read" || request.path == "/api/write" ||
                             request.path == filePath || request.path.rfind(batchPrefix, 0) == 0;
    if (!deviceRoute) {
      return failure(404, "no such request: " + request.method + " " + request.path);
    }
    return jsonResponse(409, jsonText(json{{"error", "no reader is chosen: choose one on the page"},
                                           {"running", "none"}}));
  }
  Held held{*bound->device, *bound->batches, station.sessions};
  return deviceApi(held, request);
}

Response serve(Station& station, const Request& request) {
  if (const std::string_view token = queryValue(request.query, "token");
      request.method == "GET" && request.path == entryPath && !token.empty()) {
    // The token is spent at once, and leaves the address: the session's secret goes in the
    // fragment, which the browser sends to no server and the page takes out of the address.
    const std::optional<std::string> secret = station.sessions.exchange(token);
    if (!secret) {
      return {401, "text/plain; charset=utf-8", {}, std::string(tokenSpent) + "\n", nullptr};
    }
    if (station.opened) {
      station.opened();
    }
    Response response{303, "text/plain; charset=utf-8", {}, "", nullptr};
    response.headers.emplace_back(
        "Location", std::string(entryPath) + "#" + std::string(secretFragment) + *secret);
    return response;
  }
  if (request.path.rfind(apiPrefix, 0) == 0) {
    return api(station, request);
  }
  const PageFile* file = request.method == "GET" ? pageFile(request.path) : nullptr;
  if (file == nullptr) {
    return {404, "text/plain; charset=utf-8", {}, "not found\n", nullptr};
  }
  return {200, std::string(file->type), {}, std::string(file->bytes), nullptr};
}

}  // namespace

Routes routesOf(Station& station) {
  Routes routes;
  routes.screen = [&station](Request& head) -> std::optional<Response> {
    if (const std::optional<Refusal> refusal = screen(head, station.guard)) {
      return refused(head, *refusal);
    }
    return std::nullopt;
  };
  routes.bodyLimit = [](const Request& head) {
    return head.path == filePath ? mostCardFileBytes : mostJsonBytes;
  };
  routes.serve = [&station](const Request& request) {
    try {
      return serve(station, request);
    } catch (const std::bad_alloc&) {
      // Too large a request for the memory there is: an answer, and the station goes on.
      return failure(500, "the station has not the memory for this request");
    }
  };
  routes.finish = addSecurityHeaders;
  return routes;
}

}  // namespace station
