/*
 * Answers camera calls by recording their names, and keeps no state between them.
 */
#include "Files/Room/Room_Camera.h"

#include "Files/Base/Base_CallLog.h"

CCamera* CCameraManager::GetCamera(int32_t)
{
    CallLog_Record("CCameraManager::GetCamera");
    // Null for every id.
    return nullptr;
}

void CCameraManager::OnRoomEnd() { CallLog_Record("CCameraManager::OnRoomEnd"); }

void CCameraManager::OnRoomStart() { CallLog_Record("CCameraManager::OnRoomStart"); }
