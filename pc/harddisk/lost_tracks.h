// The record of lost tracks in words: one line a track, a summary line, and
// the JSON form that `korvalin-disk info`, `korvalin-disk lost` and the
// program's --report share.
#pragma once
#include <string>
#include <vector>

#include "pc/harddisk/disk_image.h"
#include "pc/harddisk/profiles.h"

namespace pc {

// "track 1615 (cylinder 403, head 3): logical sectors 27455-27471 (403/3/1 to
// 403/3/17), formatted 2025-06-01 12:00:05 +0200 and never written back"
std::string LostTrackText(const Profile& p, const LostTrack& t);

// "3 tracks lost their data (cylinder 403 head 3, cylinder 403 head 2, ...)",
// at most `named` of them named.
std::string LossSummary(const Profile& p, const LossRecord& record, size_t named = 3);

// {"count":3,"unlisted":0,"tracks":[{"track":1615,"cylinder":403,"head":3,
//  "logical_sectors":[[27455,27471]],"when":"2025-06-01T10:00:05Z","recorded":true}, ...]}
// (the lost logical sectors as runs, first and last)
std::string LossRecordJson(const Profile& p, const LossRecord& record);

// Physical track numbers as text, "1615, 1616 and 1617".
std::string TrackList(const std::vector<uint32_t>& tracks);

}  // namespace pc
