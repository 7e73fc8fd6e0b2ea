/* The web view process: one WebKitGTK web view in a GtkPlug that the
 * program embeds into a patcher window (XEmbed).  It takes commands on its
 * standard input and reports events on its standard output, one line each,
 * fields separated by tabs (a tab, newline or backslash inside a field is
 * written "\t", "\n" or "\\").  It ends when its input closes or its parent
 * dies.
 *
 * Commands: load URL | back | forward | reload | stop | scrollbars 0/1 |
 *           scroll X Y | find TEXT search|last|next|prev | findclear |
 *           copy | print | html TEXT
 * Events:   plug XID | start | commit URL | title TITLE URL |
 *           finish URL TITLE | fail DOMAIN CODE DESCRIPTION |
 *           res start|finish|fail | nav REQUEST PAGE | found COUNT
 *
 * Every navigation decision is answered here: application addresses
 * ("zam:", "zammessage:") are never loaded; they go to the program with
 * the page they came from, which decides what becomes of them.  A page
 * asking for a new window loads in this one. */
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

static WebKitWebView *view;
static WebKitUserContentManager *content;
static GtkWidget *plug;
static char *committed;      /* the URL of the page shown, NULL before the first */
static gboolean failed;      /* the current load failed (its finish is not reported) */
static char *find_text;      /* the text of the find controller */
static guint finish_timer;   /* a finished load waiting for its title */

/* The web view may tell a page's title only after the load has finished:
 * a finish without a title waits a little for it. */
enum { kTitleWaitMs = 250 };

static void put_field(GString *out, const char *s) {
    for (; s && *s; s++) {
        if (*s == '\\') g_string_append(out, "\\\\");
        else if (*s == '\t') g_string_append(out, "\\t");
        else if (*s == '\n') g_string_append(out, "\\n");
        else if (*s == '\r') g_string_append(out, "\\r");
        else g_string_append_c(out, *s);
    }
}

/* One event line of up to four fields. */
static void emit(const char *name, const char *a, const char *b, const char *c) {
    GString *out = g_string_new(name);
    const char *f[3] = {a, b, c};
    for (int i = 0; i < 3 && f[i]; i++) {
        g_string_append_c(out, '\t');
        put_field(out, f[i]);
    }
    g_string_append_c(out, '\n');
    fwrite(out->str, 1, out->len, stdout);
    fflush(stdout);
    g_string_free(out, TRUE);
}

static char *unescape(const char *s) {
    GString *out = g_string_new(NULL);
    for (; *s; s++) {
        if (*s == '\\' && s[1]) {
            s++;
            g_string_append_c(out, *s == 't' ? '\t' : *s == 'n' ? '\n' : *s == 'r' ? '\r' : *s);
        } else {
            g_string_append_c(out, *s);
        }
    }
    return g_string_free(out, FALSE);
}

static const char *current_uri(void) {
    const char *u = webkit_web_view_get_uri(view);
    return u ? u : "";
}

static void emit_finish(void) {
    if (finish_timer) g_source_remove(finish_timer);
    finish_timer = 0;
    const char *t = webkit_web_view_get_title(view);
    emit("finish", current_uri(), t ? t : "", NULL);
}

static gboolean finish_later(gpointer d) {
    (void)d;
    finish_timer = 0;
    emit_finish();
    return G_SOURCE_REMOVE;
}

/* ---- The documentation's stylesheets. ---- */

/* The program's documentation folder ("docs" beside this program), resolved
 * once; NULL when there is none. */
static const char *docs_root(void) {
    static gboolean done;
    static char *root;
    if (!done) {
        done = TRUE;
        char *exe = realpath("/proc/self/exe", NULL);
        if (exe) {
            char *dir = g_path_get_dirname(exe);
            char *docs = g_build_filename(dir, "docs", NULL);
            root = realpath(docs, NULL);
            g_free(docs);
            g_free(dir);
            free(exe);
        }
    }
    return root;
}

/* True for a file:// address of a file inside the documentation folder
 * (after links are resolved). */
static gboolean documentation_page(const char *uri) {
    const char *root = docs_root();
    if (!root || !uri || !g_str_has_prefix(uri, "file://")) return FALSE;
    char *plain = g_strndup(uri, strcspn(uri, "?#"));
    char *file = g_filename_from_uri(plain, NULL, NULL);
    char *real = file ? realpath(file, NULL) : NULL;
    const size_t n = strlen(root);
    const gboolean inside = real && strncmp(real, root, n) == 0 && real[n] == '/';
    free(real);
    g_free(file);
    g_free(plain);
    return inside;
}

/* The documentation's pages are XML styled by XSL files beside them, which
 * WebKit applies to a file:// page only while file pages may read other
 * files.  That is allowed for those pages alone.  The web view runs the
 * page in another process, which hears a change of the setting only after
 * what was sent to it before: a load the program asks for decides it
 * before the load is sent; every navigation takes it away before it is let
 * through when its target lies outside the folder (which a frame of a page
 * does too: it never gives it); and each main-frame load decides it again
 * as it starts and commits (a link followed from one documentation page to
 * another). */
static void allow_stylesheets_for(const char *uri) {
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), documentation_page(uri));
}

static void forbid_outside(const char *uri) {
    if (!documentation_page(uri))
        webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), FALSE);
}

/* ---- Events of the web view. ---- */

static void on_load_changed(WebKitWebView *v, WebKitLoadEvent e, gpointer d) {
    (void)v, (void)d;
    switch (e) {
    case WEBKIT_LOAD_STARTED:
        allow_stylesheets_for(webkit_web_view_get_uri(view));
        failed = FALSE;
        /* A load waiting for its title is over: it finishes first. */
        if (finish_timer) emit_finish();
        emit("start", NULL, NULL, NULL);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        allow_stylesheets_for(webkit_web_view_get_uri(view));
        break;
    case WEBKIT_LOAD_COMMITTED:
        allow_stylesheets_for(webkit_web_view_get_uri(view));
        g_free(committed);
        committed = g_strdup(current_uri());
        emit("commit", committed, NULL, NULL);
        break;
    case WEBKIT_LOAD_FINISHED:
        if (!failed) {
            const char *t = webkit_web_view_get_title(view);
            if (t && *t) emit_finish();
            else finish_timer = g_timeout_add(kTitleWaitMs, finish_later, NULL);
        }
        break;
    default: break;
    }
}

static gboolean on_load_failed(WebKitWebView *v, WebKitLoadEvent e, gchar *uri, GError *err, gpointer d) {
    (void)v, (void)e, (void)uri, (void)d;
    char code[32];
    failed = TRUE;
    snprintf(code, sizeof code, "%d", err ? err->code : 0);
    emit("fail", err ? g_quark_to_string(err->domain) : "", code, err && err->message ? err->message : "");
    return TRUE; /* no error page of the web view's own */
}

static void on_title(WebKitWebView *v, GParamSpec *p, gpointer d) {
    (void)p, (void)d;
    const char *t = webkit_web_view_get_title(v);
    if (t && *t) {
        emit("title", t, current_uri(), NULL);
        if (finish_timer) emit_finish();
    }
}

static void on_resource_finished(WebKitWebResource *r, gpointer d) {
    (void)r, (void)d;
    emit("res", "finish", NULL, NULL);
}
static void on_resource_failed(WebKitWebResource *r, GError *err, gpointer d) {
    (void)r, (void)err, (void)d;
    emit("res", "fail", NULL, NULL);
}
static void on_resource(WebKitWebView *v, WebKitWebResource *r, WebKitURIRequest *req, gpointer d) {
    (void)v, (void)req, (void)d;
    g_signal_connect(r, "finished", G_CALLBACK(on_resource_finished), NULL);
    g_signal_connect(r, "failed", G_CALLBACK(on_resource_failed), NULL);
    emit("res", "start", NULL, NULL);
}

static gboolean application_address(const char *uri) {
    return uri && (g_str_has_prefix(uri, "zam:") || g_str_has_prefix(uri, "zammessage:"));
}

static gboolean on_decide(WebKitWebView *v, WebKitPolicyDecision *dec, WebKitPolicyDecisionType type, gpointer d) {
    (void)v, (void)d;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        WebKitResponsePolicyDecision *r = WEBKIT_RESPONSE_POLICY_DECISION(dec);
        if (webkit_response_policy_decision_is_mime_type_supported(r)) webkit_policy_decision_use(dec);
        else webkit_policy_decision_ignore(dec);
        return TRUE;
    }
    WebKitNavigationAction *a = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(dec));
    WebKitURIRequest *req = a ? webkit_navigation_action_get_request(a) : NULL;
    const char *uri = req ? webkit_uri_request_get_uri(req) : NULL;
    if (application_address(uri)) {
        webkit_policy_decision_ignore(dec);
        emit("nav", uri, committed ? committed : "", NULL);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        /* No second window: the page loads here. */
        webkit_policy_decision_ignore(dec);
        if (uri) {
            allow_stylesheets_for(uri);
            webkit_web_view_load_uri(view, uri);
        }
        return TRUE;
    }
    forbid_outside(uri);
    webkit_policy_decision_use(dec);
    return TRUE;
}

static GtkWidget *on_create(WebKitWebView *v, WebKitNavigationAction *a, gpointer d) {
    (void)v, (void)d;
    WebKitURIRequest *req = a ? webkit_navigation_action_get_request(a) : NULL;
    const char *uri = req ? webkit_uri_request_get_uri(req) : NULL;
    if (uri && !application_address(uri)) {
        allow_stylesheets_for(uri);
        webkit_web_view_load_uri(view, uri);
    }
    return NULL;
}

static gboolean on_context_menu(WebKitWebView *v, WebKitContextMenu *menu, GdkEvent *e, WebKitHitTestResult *h,
                                gpointer d) {
    (void)v, (void)e, (void)h, (void)d;
    GList *items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList *l = items; l; l = l->next) {
        WebKitContextMenuItem *it = l->data;
        switch (webkit_context_menu_item_get_stock_action(it)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            webkit_context_menu_remove(menu, it);
            break;
        default: break;
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
}

static void on_counted(WebKitFindController *fc, guint n, gpointer d) {
    (void)fc, (void)d;
    char count[32];
    snprintf(count, sizeof count, "%u", n);
    emit("found", count, NULL, NULL);
}
static void on_not_found(WebKitFindController *fc, gpointer d) {
    (void)fc, (void)d;
    emit("found", "0", NULL, NULL);
}

/* ---- Commands. ---- */

static const guint32 kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

static void find(const char *text, const char *op) {
    WebKitFindController *fc = webkit_web_view_get_find_controller(view);
    const gboolean fresh = !find_text || strcmp(find_text, text) != 0 || !strcmp(op, "search") || !strcmp(op, "last");
    if (fresh) {
        g_free(find_text);
        find_text = g_strdup(text);
        webkit_find_controller_search(fc, text, kFindOptions, G_MAXUINT);
        webkit_find_controller_count_matches(fc, text, kFindOptions, G_MAXUINT);
        if (!strcmp(op, "last") || !strcmp(op, "prev")) webkit_find_controller_search_previous(fc);
    } else if (!strcmp(op, "prev")) {
        webkit_find_controller_search_previous(fc);
    } else {
        webkit_find_controller_search_next(fc);
    }
}

static void set_scrollbars(gboolean on) {
    webkit_user_content_manager_remove_all_style_sheets(content);
    if (on) return;
    WebKitUserStyleSheet *s = webkit_user_style_sheet_new(
        "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_STYLE_LEVEL_USER, NULL, NULL);
    webkit_user_content_manager_add_style_sheet(content, s);
    webkit_user_style_sheet_unref(s);
}

static void command(char **f, int n) {
    const char *c = f[0];
    if (!strcmp(c, "load") && n >= 2) {
        allow_stylesheets_for(f[1]);
        webkit_web_view_load_uri(view, f[1]);
    } else if (!strcmp(c, "back")) {
        webkit_web_view_go_back(view);
    } else if (!strcmp(c, "forward")) {
        webkit_web_view_go_forward(view);
    } else if (!strcmp(c, "reload")) {
        /* Only a page that has finished loading. */
        if (committed && !webkit_web_view_is_loading(view)) webkit_web_view_reload(view);
    } else if (!strcmp(c, "stop")) {
        webkit_web_view_stop_loading(view);
    } else if (!strcmp(c, "scrollbars") && n >= 2) {
        set_scrollbars(atoi(f[1]) != 0);
    } else if (!strcmp(c, "scroll") && n >= 3) {
        char js[96];
        snprintf(js, sizeof js, "window.scrollTo(%d, %d);", atoi(f[1]), atoi(f[2]));
        webkit_web_view_evaluate_javascript(view, js, -1, NULL, NULL, NULL, NULL, NULL);
    } else if (!strcmp(c, "find") && n >= 3) {
        find(f[1], f[2]);
    } else if (!strcmp(c, "findclear")) {
        webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view));
        g_free(find_text);
        find_text = NULL;
    } else if (!strcmp(c, "copy")) {
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
    } else if (!strcmp(c, "print")) {
        webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
        WebKitPrintOperation *op = webkit_print_operation_new(view);
        webkit_print_operation_run_dialog(op, NULL);
        g_object_unref(op);
    } else if (!strcmp(c, "html") && n >= 2) {
        webkit_web_view_load_html(view, f[1], NULL);
    }
}

static gboolean on_input(GIOChannel *ch, GIOCondition cond, gpointer d) {
    (void)d;
    if (cond & G_IO_IN) {
        gchar *line = NULL;
        gsize len = 0;
        GIOStatus st = g_io_channel_read_line(ch, &line, &len, NULL, NULL);
        if (st == G_IO_STATUS_NORMAL && line) {
            g_strchomp(line);
            char **raw = g_strsplit(line, "\t", 4);
            int n = 0;
            while (raw[n]) n++;
            char *f[4] = {0};
            for (int i = 0; i < n && i < 4; i++) f[i] = unescape(raw[i]);
            if (n > 0) command(f, n);
            for (int i = 0; i < 4; i++) g_free(f[i]);
            g_strfreev(raw);
            g_free(line);
            return TRUE;
        }
        g_free(line);
        if (st == G_IO_STATUS_AGAIN) return TRUE;
    }
    gtk_main_quit();
    return FALSE;
}

/* The script object of the pages: "ZamScript" with its one operation
 * "exec", which answers a fixed text; nothing else is reachable and the
 * object cannot be changed. */
static const char kScriptObject[] =
    "(function () {"
    "  var s = Object.freeze({ exec: function () { return 'A String\\n'; } });"
    "  Object.defineProperty(window, 'ZamScript', { value: s, writable: false, configurable: false });"
    "})();";

int main(int argc, char **argv) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);
    gtk_init(&argc, &argv);

    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_user_agent_with_application_details(settings, "Safari", NULL);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    content = webkit_user_content_manager_new();
    WebKitUserScript *script = webkit_user_script_new(kScriptObject, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager", content, NULL));

    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource), NULL);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide), NULL);
    g_signal_connect(view, "create", G_CALLBACK(on_create), NULL);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), NULL);
    WebKitFindController *fc = webkit_web_view_get_find_controller(view);
    g_signal_connect(fc, "counted-matches", G_CALLBACK(on_counted), NULL);
    g_signal_connect(fc, "failed-to-find-text", G_CALLBACK(on_not_found), NULL);

    plug = gtk_plug_new(0);
    gtk_container_add(GTK_CONTAINER(plug), GTK_WIDGET(view));
    gtk_widget_show_all(plug);

    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);

    char xid[32];
    snprintf(xid, sizeof xid, "%lu", (unsigned long)gtk_plug_get_id(GTK_PLUG(plug)));
    emit("plug", xid, NULL, NULL);
    gtk_main();
    return 0;
}
