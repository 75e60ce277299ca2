#pragma once

namespace lumvar {

/// The workspace shown beside the rail. The root view holds the current one; only the rail
/// changes it.
enum class WorkspaceDestination { generativeExtend, videoGeneration, history };

} // namespace lumvar
