// Drop-downs and spin boxes change on the mouse wheel only while they have the keyboard focus:
// a wheel turned to scroll a panel past them scrolls the panel and leaves their values alone.
#pragma once

class QWidget;

// Guards every drop-down and spin box inside `root` (and `root` itself when it is one): the
// wheel no longer gives them the focus, and over one without the focus it scrolls the nearest
// scroll area around it instead. Widgets added to `root` later need another call.
void guard_wheel(QWidget& root);
