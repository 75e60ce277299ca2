# The panel's shell: sign-in and purchase gates, the rail and account menu, the alert layer and
# the update banner. One line per class; keep the list sorted.
target_sources(lumvar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AccountPopoverView.h ${CMAKE_CURRENT_LIST_DIR}/AccountPopoverView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccountRailButton.h ${CMAKE_CURRENT_LIST_DIR}/AccountRailButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppAlertCard.h ${CMAKE_CURRENT_LIST_DIR}/AppAlertCard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppAlertLayer.h ${CMAKE_CURRENT_LIST_DIR}/AppAlertLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AuthBridgeEndpoint.h ${CMAKE_CURRENT_LIST_DIR}/AuthBridgeEndpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AuthBridgeMessage.h ${CMAKE_CURRENT_LIST_DIR}/AuthBridgeMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GateBusyOverlay.h ${CMAKE_CURRENT_LIST_DIR}/GateBusyOverlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IconRail.h ${CMAKE_CURRENT_LIST_DIR}/IconRail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginGateView.h ${CMAKE_CURRENT_LIST_DIR}/LoginGateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginWebView.h ${CMAKE_CURRENT_LIST_DIR}/LoginWebView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PurchaseGateView.h ${CMAKE_CURRENT_LIST_DIR}/PurchaseGateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RailIconButton.h ${CMAKE_CURRENT_LIST_DIR}/RailIconButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateBannerView.h ${CMAKE_CURRENT_LIST_DIR}/UpdateBannerView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserAvatarView.h ${CMAKE_CURRENT_LIST_DIR}/UserAvatarView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceDestination.h
)
target_link_libraries(lumvar_ui PUBLIC Qt6::WebEngineWidgets Qt6::WebChannel)
