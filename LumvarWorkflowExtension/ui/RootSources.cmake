# The panel's root: the principal view controller, the factory of the object graph, and the root
# view with its screens. One line per class; keep the list sorted.
target_sources(lumvar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CheckingSignInView.h ${CMAKE_CURRENT_LIST_DIR}/CheckingSignInView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionMainView.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionMainView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionRootViewFactory.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionRootViewFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionServices.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumvarWorkflowExtensionViewController.h
  ${CMAKE_CURRENT_LIST_DIR}/LumvarWorkflowExtensionViewController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SignedInScreen.h ${CMAKE_CURRENT_LIST_DIR}/SignedInScreen.cpp
)
