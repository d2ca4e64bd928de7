# The Debian package: cpack -G DEB --config build/CPackConfig.cmake makes
# bosstimer_<version>_amd64.deb from what install() puts into /usr. Its dependencies are the
# ones dpkg-shlibdeps finds for the program.
set(CPACK_PACKAGE_NAME bosstimer)
set(CPACK_PACKAGE_VENDOR "The bosstimer developers")
set(CPACK_PACKAGE_CONTACT "bosstimer developers <bosstimer@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "countdown board for boss appearances in online games")
set(CPACK_PACKAGE_INSTALL_DIRECTORY bosstimer)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/bosstimer/bosstimer)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin; Qt's own packages only recommend one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The spoken alarm speaks through the speech dispatcher (Qt's plugin for it, and a voice that
# has Russian and English); Qt's own dialogs are translated by Qt's translations. Without them
# everything else works: the voice says it is unavailable, Qt's dialogs stay in English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-speech-speechd-plugin, speech-dispatcher-espeak-ng, qt6-translations-l10n")
# The synopsis is the summary above; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small desktop window to keep open beside the game. Every boss has a row
with its name, the time of its next appearance and of the one after, and an
OK button to press when the boss has just been killed. Tabs group the
bosses; the nearest two appearances are always shown. Two minutes before any
appearance a lamp blinks and an alarm sound plays.")
include(CPack)
