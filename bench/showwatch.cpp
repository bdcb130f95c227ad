// Starts a program on the X display and watches it from outside, as the X server sees it: each
// top-level window gets a DAMAGE watch as soon as it is created, and "shown" is the first time a
// mapped top-level window gets content drawn into it. Qt creates its windows without a
// background, so mapping draws nothing and the first damage is the program's first frame.
// After a settling pause the program is ended and its peak resident set size read back.
//
// Prints one line: milliseconds to the map, milliseconds to the first frame, peak RSS in KiB.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "showwatch: %s\n", message.c_str());
    std::exit(1);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct EventFree
{
    void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        fail("usage: showwatch SETTLE_MS PROGRAM [ARGUMENT...]");
    const int settleMs = std::atoi(argv[1]);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        fail("cannot open the display named by DISPLAY");
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        fail("the X server has no DAMAGE extension");
    // The extension answers nothing until its version has been asked for.
    std::free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1),
                                             nullptr));
    const int damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so the watch is in place before the program starts.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
        fail(std::string("cannot start ") + argv[2]);

    std::map<xcb_window_t, uint32_t> watchedSince; // window: sequence number of its watch
    std::set<xcb_window_t> mapped;
    std::optional<double> mapMs;
    std::optional<double> frameMs;
    pollfd display{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!frameMs) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            fail("the program ended before it showed a window");
        if (millisecondsSince(start) > 60000) {
            kill(child, SIGKILL);
            fail("no window shown within a minute");
        }
        while (Event event{xcb_poll_for_event(connection)}) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
                if (created->override_redirect)
                    continue;
                // Every drawing reported, not just the first: a watch on a window that is
                // already mapped starts with the whole window reported as damaged.
                const xcb_damage_damage_t id = xcb_generate_id(connection);
                watchedSince[created->window] =
                    xcb_damage_create(connection, id, created->window,
                                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)
                        .sequence;
                // The server runs both requests in one go, so that report carries the watch's
                // own sequence number and nothing the program draws later does.
                xcb_discard_reply(connection, xcb_get_input_focus(connection).sequence);
                xcb_flush(connection);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
                if (map->override_redirect)
                    continue;
                mapped.insert(map->window);
                if (!mapMs)
                    mapMs = millisecondsSince(start);
            } else if (type == damageNotify) {
                const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
                const auto watched = watchedSince.find(drawn->drawable);
                if (watched != watchedSince.end() && event->full_sequence == watched->second)
                    continue;
                if (mapped.count(drawn->drawable)) {
                    frameMs = millisecondsSince(start);
                    break;
                }
            }
        }
        if (xcb_connection_has_error(connection))
            fail("lost the display");
        if (!frameMs)
            poll(&display, 1, 20);
    }

    // Whatever a program does just after its first frame also counts towards its peak.
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(settleMs);
    while (Clock::now() < settled) {
        while (Event event{xcb_poll_for_event(connection)}) {
        }
        poll(&display, 1, 20);
    }

    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        fail("cannot collect the program");
    xcb_disconnect(connection);

    std::printf("%.3f %.3f %ld\n", *mapMs, *frameMs, usage.ru_maxrss);
    return 0;
}
