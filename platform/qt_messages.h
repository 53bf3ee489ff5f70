#pragma once
// Qt's own messages that say nothing to the program's user, left out of standard error so that
// they do not bury the program's own lines there. Every other message goes where it went before.

namespace platform {

/// Call first thing in main, before QApplication. From then on Qt's notice that it made up a
/// runtime folder of its own because XDG_RUNTIME_DIR is not set (a start as root over ssh or from
/// cron, where no login session set it) is left out: Qt goes on with a private folder, which is
/// all it needs. So are Qt's notices about its fonts that say nothing to the user (no font here
/// has OpenType support for a script in a name): the text is drawn all the same.
void LeaveOutQtEnvironmentNotices();

/// While on, the offscreen platform's warnings about each window it cannot size as asked are left
/// out too: nobody sees those windows (an unattended batch).
void LeaveOutUnseenWindowNotices(bool leaveOut);

}  // namespace platform
