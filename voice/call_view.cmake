# The call screen's view. It draws on the paper theme only, not on the voice session: the screen that
# shows it passes the level and the state text in.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)

add_library(wrenfal_voice_view STATIC
    ${CMAKE_CURRENT_LIST_DIR}/call_view.h
    ${CMAKE_CURRENT_LIST_DIR}/call_view.cpp)
target_include_directories(wrenfal_voice_view PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wrenfal_voice_view PUBLIC wrenfal_paper Qt6::Core Qt6::Gui Qt6::Widgets wrenfal_flags)
