#pragma once
// Opens a recording by what its folder holds: rgb.txt and depth.txt (TUM RGB-D) or odometry.csv
// (Stray Scanner). False with `error` naming the file (and line) when the folder is not a
// recording or the recording cannot be used.

#include <filesystem>
#include <string>

#include "capture/Recording.h"
#include "capture/RecordingWorld.h"
#include "capture/TumReader.h"

namespace capture {

bool OpenRecording(const std::filesystem::path& folder, const ReadOptions& options, Recording& out,
                   std::string& error);

// The up axis to play a recording with: `given` ("x" .. "-z") when not empty, else the
// recording's own when it is gravity-aligned, else the floor's (UpFinder). False with `error`
// when none can be had.
bool ChooseUp(const Recording& recording, const std::string& given, engine::Vector3& up,
              UpSource& source, std::string& error);

}  // namespace capture
