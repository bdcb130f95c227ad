#include "update/updatecheck.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

namespace update {

namespace {

// Nothing longer than this can be "true": stop reading instead of buffering it.
constexpr std::size_t MaxBody = 64;

using Clock = std::chrono::steady_clock;

// One check's state, shared by libcurl's callbacks.
struct Transfer
{
    explicit Transfer(Clock::duration timeout) : noProgressTimeout(timeout) {}

    Clock::duration noProgressTimeout;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;
    std::string body;
};

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > MaxBody)
        return 0; // libcurl ends the transfer with a write error
    transfer->body.append(data, bytes);
    return bytes;
}

// The transfer counters below see body bytes only. This hook also sees every
// TLS record and header line, so a server that trickles its handshake or its
// headers still counts as making progress. libcurl calls it only in verbose
// mode; the verbose text comes here too and is dropped.
int noteTraffic(CURL*, curl_infotype type, char*, std::size_t, void* user)
{
    if (type != CURLINFO_TEXT)
        static_cast<Transfer*>(user)->lastProgress = Clock::now();
    return 0;
}

// libcurl's own time-outs are either totals or averages over a window; the
// check may wait as long as data keeps arriving, so the clock restarts on
// every change and the transfer ends only after a whole time-out of silence.
int checkProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto* transfer = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (received != transfer->received || sent != transfer->sent) {
        transfer->received = received;
        transfer->sent = sent;
        transfer->lastProgress = now;
    }
    return now - transfer->lastProgress > transfer->noProgressTimeout ? 1 : 0;
}

} // namespace

QString VersionText(int major, int minor, int bug)
{
    return QString::number(major) + QString::number(minor) + QString::number(bug);
}

std::string encodeForm(const FormFields& fields)
{
    const auto escape = [](const std::string& text) {
        // libcurl ignores the handle here; curl_easy_escape never writes "+".
        char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
        if (!escaped)
            throw std::bad_alloc();
        std::string result(escaped);
        curl_free(escaped);
        return result;
    };
    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty())
            form += '&';
        form += escape(name) + '=' + escape(value);
    }
    return form;
}

bool postUpdateCheck(const CheckTarget& target, const FormFields& fields)
{
    initCurl();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                     &curl_easy_cleanup);
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"),
        &curl_slist_free_all);
    if (!handle || !headers)
        return false;

    const std::string form = encodeForm(fields);
    Transfer transfer(target.noProgressTimeout);
    CURL* curl = handle.get();

    // Certificate and host-name checks stay on; only HTTPS is spoken and no
    // redirect is followed, so nothing can move the check off TLS.
    bool ready = curl_easy_setopt(curl, CURLOPT_URL, target.url.c_str()) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(form.size())) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str()) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkProgress) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &noteTraffic) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L) == CURLE_OK;
    if (ready && !target.caFile.empty()) {
        // A given CA file replaces the system's store instead of adding to it.
        ready = curl_easy_setopt(curl, CURLOPT_CAINFO, target.caFile.c_str()) == CURLE_OK &&
                curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    if (!ready)
        return false;

    // Compared whole and with letter case: " true", "true\n" and "TRUE" all mean no update.
    return curl_easy_perform(curl) == CURLE_OK && transfer.body == "true";
}

bool UpdateCheck(const QString& app_id, const QString& ver, const QString& regi)
{
    return postUpdateCheck(checkTarget(), {{"app_id", app_id.toStdString()},
                                           {"ver", ver.toStdString()},
                                           {"regi", regi.toStdString()}});
}

} // namespace update
