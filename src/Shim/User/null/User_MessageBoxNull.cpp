// Headless message boxes: nothing is shown; each call is recorded and
// answered as scripted.
#include <atomic>
#include <mutex>

#include "Shim/User/null/User_Null.h"
#include "Shim/User/null/User_NullBackend.h"

namespace {

std::atomic<int> s_answer{0};

// Boxes may come from any thread. The record is never destroyed, so a box
// raised while statics are being torn down still has somewhere to go.
struct NullRecord {
    std::mutex lock;
    std::vector<ShimUserMessageBoxCall> calls;
};

NullRecord& Record()
{
    static NullRecord* record = new NullRecord();
    return *record;
}

}  // namespace

bool ShimUserNull_Probe(char*, size_t) { return true; }

int ShimUserNull_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, char*, size_t)
{
    NullRecord& record = Record();
    {
        std::lock_guard<std::mutex> hold(record.lock);
        record.calls.push_back({text, caption, type, owner});
    }
    int answer = s_answer.load(std::memory_order_relaxed);
    if (answer != 0)
        return answer;
    UserButtons buttons = ShimUser_ButtonsFor(type);
    return buttons.ids[buttons.defaultIndex];
}

void ShimUser_SetMessageBoxAnswer(int answer) { s_answer.store(answer, std::memory_order_relaxed); }

std::vector<ShimUserMessageBoxCall> ShimUser_TakeMessageBoxCalls()
{
    NullRecord& record = Record();
    std::lock_guard<std::mutex> hold(record.lock);
    std::vector<ShimUserMessageBoxCall> taken;
    taken.swap(record.calls);
    return taken;
}
