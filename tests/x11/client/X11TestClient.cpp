// A tiny X client that the end-to-end tests start as "another application":
//   window <instance> <class>          maps a window with that WM_CLASS and prints its id
//   offer <target>=<text> ...          owns the clipboard and serves those targets
//   hang-owner                         owns the clipboard and never answers
//   burst <prefix> <per-second> <seconds>
//                                      takes the clipboard anew with "<prefix>-N" as text
//                                      that many times a second, then prints N
//   copies                             takes the clipboard anew for every line read from stdin,
//                                      with that line as text, and prints "owned <ns>": the
//                                      monotonic clock once the server has made it the owner
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

Window makeWindow(Display* display)
{
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0xffffff);
    const long pid = long(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    return window;
}

// Answers one request for the clipboard; false once another owner took it.
bool answer(Display* display, const XEvent& event, const std::vector<std::pair<std::string, std::string>>& offers)
{
    const Atom targets = XInternAtom(display, "TARGETS", False);
    if (event.type == SelectionClear)
        return false;
    if (event.type != SelectionRequest)
        return true;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property == None ? request.target : request.property;
    bool served = false;
    if (request.target == targets) {
        std::vector<long> atoms{long(targets)};
        for (const auto& offer : offers)
            atoms.push_back(long(XInternAtom(display, offer.first.c_str(), False)));
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        served = true;
    } else {
        for (const auto& offer : offers) {
            if (request.target == XInternAtom(display, offer.first.c_str(), False)) {
                XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offer.second.data()), int(offer.second.size()));
                served = true;
            }
        }
    }
    if (!served)
        reply.property = None;
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
    return true;
}

void serve(Display* display, const std::vector<std::pair<std::string, std::string>>& offers)
{
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (!answer(display, event, offers))
            return;
    }
}

// Answers requests between the changes, so readers never wait on us.
long burst(Display* display, Window window, Atom clipboard, const std::string& prefix, int perSecond, int seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(1'000'000 / perSecond);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::pair<std::string, std::string>> offers{{"UTF8_STRING", ""}};
    long n = 0;
    for (auto next = Clock::now(); next < end; next += period) {
        offers[0].second = prefix + "-" + std::to_string(++n);
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XFlush(display);
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                answer(display, event, offers);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next + period - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(left.count()));
        }
    }
    return n;
}

// One copy per line of stdin, answering requests while it waits for the next.
void copies(Display* display, Window window, Atom clipboard)
{
    std::vector<std::pair<std::string, std::string>> offers{{"UTF8_STRING", ""}};
    std::string pending;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            answer(display, event, offers);
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || !(fds[1].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            offers[0].second = pending.substr(0, end);
            pending.erase(0, end + 1);
            XSetSelectionOwner(display, clipboard, window, CurrentTime);
            // The reply comes after the server made the change, so the time below is at most a round trip late.
            const bool owned = XGetSelectionOwner(display, clipboard) == window;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (owned)
                std::printf("owned %lld\n", (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec);
            else
                std::printf("not owned\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const std::string mode = argv[1];
    Window window = makeWindow(display);

    if (mode == "window" && argc >= 4) {
        XClassHint hint;
        hint.res_name = argv[2];
        hint.res_class = argv[3];
        XSetClassHint(display, window, &hint);
        XStoreName(display, window, argv[3]);
        XMapWindow(display, window);
        XSync(display, False);
        std::printf("%lu\n", window);
        std::fflush(stdout);
        for (;;) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }

    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    if (mode == "burst" && argc >= 5) {
        const long n = burst(display, window, clipboard, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
        std::printf("%ld\n", n);
        std::fflush(stdout);
        return 0;
    }
    if (mode == "copies") {
        copies(display, window, clipboard);
        return 0;
    }
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    if (mode == "hang-owner") {
        std::printf("owned\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (mode == "offer") {
        std::vector<std::pair<std::string, std::string>> offers;
        for (int i = 2; i < argc; ++i) {
            const char* equals = std::strchr(argv[i], '=');
            if (equals)
                offers.emplace_back(std::string(argv[i], size_t(equals - argv[i])), std::string(equals + 1));
        }
        std::printf("owned\n");
        std::fflush(stdout);
        serve(display, offers);
        return 0;
    }
    return 2;
}
