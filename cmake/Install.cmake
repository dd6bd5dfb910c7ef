# What `cmake --install` puts where the desktop looks (XDG places under the prefix), and the Debian
# package CPack builds from it.
include(GNUInstallDirs)

install(TARGETS wrenfal wrenfal-library RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/${WRENFAL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${WRENFAL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icons are drawn at build time from the sprout picture (and the scalable one from its outlines).
set(wrenfal_icon_sizes 16 24 32 48 64 128 256 512)
set(wrenfal_icons ${CMAKE_BINARY_DIR}/icons/hicolor/scalable/apps/${WRENFAL_APP_ID}.svg)
foreach(size IN LISTS wrenfal_icon_sizes)
    list(APPEND wrenfal_icons ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${WRENFAL_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${wrenfal_icons}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:wrenfal_gen_sprout> --icons ${PROJECT_SOURCE_DIR}/resources/sprout.png
            ${CMAKE_BINARY_DIR}/icons
    DEPENDS wrenfal_gen_sprout ${PROJECT_SOURCE_DIR}/resources/sprout.png
    COMMENT "Drawing the application icons")
add_custom_target(wrenfal_icons ALL DEPENDS ${wrenfal_icons})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The local companion, the service the app starts when no other is chosen: its sources and the npm
# packages of its lock file as scripts/deps.sh installed them (`npm ci`), the prebuilt libwebrtc inside
# @roamhq/wrtc included (so installing needs scripts/deps.sh to have run). The app finds it at
# ../lib/wrenfal/peer beside its binary.
set(wrenfal_companion_dir lib/wrenfal/peer)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/peer/src DESTINATION ${wrenfal_companion_dir}
        PATTERN main.js PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
install(FILES ${PROJECT_SOURCE_DIR}/peer/package.json ${PROJECT_SOURCE_DIR}/peer/package-lock.json
        DESTINATION ${wrenfal_companion_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/peer/node_modules DESTINATION ${wrenfal_companion_dir}
        PATTERN ".package-lock.json" EXCLUDE)
# The prebuilt module comes with its debugging symbols; CPack strips only what CMake built.
install(CODE "execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${wrenfal_companion_dir}/node_modules/@roamhq/wrtc-linux-x64/wrtc.node\")")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wrenfal)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME wrenfal)

# Debian wants the copyright file and a compressed changelog beside every package.
set(wrenfal_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${wrenfal_changelog}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${wrenfal_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog)
add_custom_target(wrenfal_changelog ALL DEPENDS ${wrenfal_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${wrenfal_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/wrenfal)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wrenfal)
set(CPACK_PACKAGE_VENDOR "Wrenfal")
# Debian requires a maintainer with an address; the project has none of its own, so the reserved
# .invalid domain (RFC 2606) says so: no one receives mail there.
set(CPACK_PACKAGE_CONTACT "The Wrenfal developers <wrenfal@packages.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "voice companion for thinking out loud")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Talk by voice with a conversation service; Wrenfal keeps every conversation\n on this computer, has each one reviewed, and grows from the reviews a\n thought tree and a timeline to browse, read and continue from. It speaks\n Simplified Chinese and English.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Libraries the binaries link are found by dpkg-shlibdeps; what they load at run time is listed here:
# the GStreamer elements of a call, the fonts, and Qt's X11 and Wayland platforms, Qt's Chinese words;
# and what the local companion runs on: Node.js, espeak-ng for its voice, pocketsphinx and its English
# model for hearing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-pulseaudio, fonts-noto-core, fonts-noto-cjk, qt6-qpa-plugins, qt6-wayland, qt6-translations-l10n, nodejs, espeak-ng, pocketsphinx, pocketsphinx-en-us")
include(CPack)
