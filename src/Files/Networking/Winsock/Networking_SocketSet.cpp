// The server's select set. The lists keep Winsock's shape (handles in order,
// no duplicates, counters of askers); the wait is a poll over the lists.
#include "Files/Networking/Networking_Socket.h"

#include <algorithm>
#include <vector>

bool SocketSet::List::Contains(SOCKET h) const { return std::find(handles, handles + used, h) != handles + used; }
bool SocketSet::List::ReadyContains(SOCKET h) const { return std::find(ready, ready + readyUsed, h) != ready + readyUsed; }

// The sockets themselves are not touched; the set doesn't own them.
void SocketSet::Clear()
{
    for (List& list : lists) {
        list.used = 0;
        list.readyUsed = 0;
        list.askers = 0;
    }
    count = 0;
}

// Puts the handle in the list of each kind asked for: 0 read, 1 write, 2 error. Returns false only
// when the set is full.
bool SocketSet::Add(zrSocket* socket, bool read, bool write, bool error)
{
    if (count >= kMaxHandles)
        return false;
    const bool asked[3] = {read, write, error};
    for (int i = 0; i < 3; ++i) {
        if (!asked[i])
            continue;
        List& list = lists[i];
        if (!list.Contains(socket->handle) && list.used < kMaxHandles)
            list.handles[list.used++] = socket->handle;
        // The first asker starts with no results left over from an earlier Select.
        if (list.askers++ == 0)
            list.readyUsed = 0;
    }
    members[count++] = socket;
    return true;
}

// Finds the list entries by the socket's current handle, so call it before the handle is closed:
// CloseHandle resets it, and the old value would stay in the lists.
bool SocketSet::Remove(zrSocket* socket)
{
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i)
        if (members[i] == socket)
            index = i;
    if (index < 0)
        return false;
    for (List& list : lists) {
        SOCKET* end = list.handles + list.used;
        SOCKET* at = std::find(list.handles, end, socket->handle);
        if (at == end)
            continue;
        // Moves the rest down by one to keep the order.
        std::move(at + 1, end, at);
        --list.used;
        --list.askers;
    }
    // The last member fills the gap, so indices given to IsReady change after a removal.
    members[index] = members[--count];
    members[count] = nullptr;
    return true;
}

// Returns the number of ready entries over all lists, 0 on time-out, or a negative error. A handle
// ready to read and to write counts as 2.
int32_t SocketSet::Select(int32_t milliseconds)
{
    // One poll entry per distinct handle, with the events of the lists it is in.
    std::vector<WSAPOLLFD> entries;
    // The error list asks for nothing because WSAPoll reports errors and hang-ups unasked.
    const int16_t events[3] = {ws::POLLRDNORM, ws::POLLWRNORM, 0};
    for (int i = 0; i < 3; ++i) {
        List& list = lists[i];
        list.readyUsed = 0;
        if (list.askers <= 0)
            continue;
        for (int32_t h = 0; h < list.used; ++h) {
            auto it = std::find_if(entries.begin(), entries.end(), [&](const WSAPOLLFD& e) { return e.fd == list.handles[h]; });
            if (it == entries.end())
                entries.push_back(WSAPOLLFD{list.handles[h], events[i], 0});
            else
                it->events = int16_t(it->events | events[i]);
        }
    }
    const int rc = ws::WSAPoll(entries.data(), uint32_t(entries.size()), milliseconds);
    // The ready lists were emptied above, so nothing counts as ready after a time-out or error.
    if (rc <= 0)
        return rc;
    int32_t total = 0;
    for (int i = 0; i < 3; ++i) {
        List& list = lists[i];
        if (list.askers <= 0)
            continue;
        for (int32_t h = 0; h < list.used; ++h) {
            for (const WSAPOLLFD& e : entries) {
                if (e.fd != list.handles[h])
                    continue;
                const bool failed = e.revents & (ws::POLLERR | ws::POLLHUP);
                // Errors and hang-ups count as readable, so that the next receive meets them; they
                // rule out writable.
                const bool ready = (i == 0 && (e.revents & (ws::POLLRDNORM | ws::POLLHUP | ws::POLLERR))) ||
                                   (i == 1 && (e.revents & ws::POLLWRNORM) && !failed) || (i == 2 && failed);
                if (ready) {
                    list.ready[list.readyUsed++] = e.fd;
                    ++total;
                }
            }
        }
    }
    return total;
}

// Answers from the last Select, for reading only.
bool SocketSet::IsReady(int32_t index) const
{
    if (index < 0 || index >= count || lists[0].askers < 1)
        return false;
    return lists[0].ReadyContains(members[index]->handle);
}
