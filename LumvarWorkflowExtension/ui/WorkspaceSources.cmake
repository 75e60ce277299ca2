# The three workspaces: Generative Extend, Video Generation and History, with the pieces only
# they use. One line per class; keep the list sorted.
target_sources(lumvar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClipTile.h ${CMAKE_CURRENT_LIST_DIR}/ClipTile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DropPlaceholder.h ${CMAKE_CURRENT_LIST_DIR}/DropPlaceholder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.h ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GenerativeExtendView.h ${CMAKE_CURRENT_LIST_DIR}/GenerativeExtendView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryDragHint.h ${CMAKE_CURRENT_LIST_DIR}/HistoryDragHint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryJobCard.h ${CMAKE_CURRENT_LIST_DIR}/HistoryJobCard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryPanel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryPreviewFrame.h ${CMAKE_CURRENT_LIST_DIR}/HistoryPreviewFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineLimitedLabel.h ${CMAKE_CURRENT_LIST_DIR}/LineLimitedLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoadedClipRow.h ${CMAKE_CURRENT_LIST_DIR}/LoadedClipRow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PanelScrollArea.h ${CMAKE_CURRENT_LIST_DIR}/PanelScrollArea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreparingClipRow.h ${CMAKE_CURRENT_LIST_DIR}/PreparingClipRow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SourceClipSection.h ${CMAKE_CURRENT_LIST_DIR}/SourceClipSection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolPanelFrame.h ${CMAKE_CURRENT_LIST_DIR}/ToolPanelFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VideoGenerationView.h ${CMAKE_CURRENT_LIST_DIR}/VideoGenerationView.cpp
)
