// The web-view box "jweb" (jweb.cpp): its record, its class and the
// callbacks the web layer calls with the box as context.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jbox.h"
#include "zam/zam_jweb_history.h"
#include "jpatcherlib/web/web_classes_internal.h"

#include <vector>

namespace zam_web {
class ZamWeb;
}

struct t_jweb {
    t_jbox j_box;
    void *outlet;
    t_symbol *url;       // the page shown or to be shown
    t_symbol *navigated; // the address last sent to the views
    t_symbol *title;
    void *views;         // std::vector of the views' web components (not owned)
    char action;         // the operation applied to every view; 0 when idle
    char scrollbars;
    char res_report;
    char autosize;
    double rightmargin, bottommargin;
    t_jweb_histstate hist;
    t_symbol *prevurl, *prevtitle;
    t_symbol *pendingurl; // read while the box had no view yet
    char patcher_title;
    t_symbol *patcher_title_prefix;
    char enablefind;
    t_object *findview;  // the view whose find bar serves the box
    char *findtext;      // owned
    t_clock *pendingclock;
};

t_class *jweb_class();
void *jweb_new(t_symbol *s, long argc, t_atom *argv);
void jweb_free(t_jweb *x);
void jweb_doread(t_jweb *x, t_symbol *s, long argc, t_atom *argv);
void jweb_zammessage(t_jweb *x, const char *text, long flag);

void jweb_titlecallback(void *context, const char *title);
void jweb_historycallback(void *context, const char *url);
void jweb_resourcecallback(void *context, long count, long completed, long failed);
void jweb_errorcallback(void *context, const char *description, zam_web::ZamWeb *web, long code, const char *domain);
void jweb_zamurlcallback(void *context, long flag, const char *text);

// The web layer instances of the box's views (for tests).
std::vector<zam_web::ZamWeb *> jweb_instances(t_jweb *x);
