// JAM areas (not built yet): every open fails.
#include "msgbase/jam_area.h"

JamArea* jam_area_open(const char*, bool) { return nullptr; }
uint32_t jam_message_count(const JamArea*) { return 0; }
uint32_t jam_message_uid(const JamArea*, uint32_t) { return 0; }
int16_t jam_area_close(JamArea*) { return -1; }
bool jam_message_open(JamArea*, uint16_t, uint32_t) { return false; }
int32_t jam_message_read(JamArea*, MessageHeader*, uint32_t, char*) { return -1; }
int32_t jam_message_subfield(JamArea*, uint32_t, char*, uint32_t) { return -1; }
int16_t jam_message_write(JamArea*, const MessageHeader*) { return -1; }
int16_t jam_message_close(JamArea*) { return -1; }
int16_t jam_area_lock(JamArea*, uint32_t, uint32_t) { return -1; }
int16_t jam_area_unlock(JamArea*) { return -1; }
int32_t jam_update_failure(const JamArea*) { return kUpdateRefused; }
int jam_update_errno(const JamArea*) { return 0; }
