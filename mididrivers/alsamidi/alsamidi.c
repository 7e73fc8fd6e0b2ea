/* The ALSA sequencer MIDI driver: one sequencer client with one input and
 * one output port.  Events that reach the input port are turned back into
 * MIDI bytes on the driver's own thread and appended to the kernel's input
 * ring; bytes sent to the output port go out as sequencer events to its
 * subscribers.  Where the machine has no sequencer the driver says so once
 * and is the program's driver all the same, with no ports, so that the
 * program goes on with its MIDI system set up and nothing to play to. */
#include "zam/zam.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>

/* Driver object, with d first so that the same pointer serves as a t_mididriver. Its life runs
   alsamidi_info (opens seq, ports and coders), alsamidi_setup (makes in and out),
   alsamidi_openports (starts reader), then alsamidi_close. A null seq means there is no sequencer,
   and the later steps and alsamidi_send then do nothing. The reader thread uses seq, decoder and
   in, so these must outlive it, while the encoder belongs to the sending side. */
typedef struct _alsamidi {
    t_mididriver d;
    snd_seq_t *seq;
    int inport;
    int outport;
    t_midiportinfo *in;
    t_midiportinfo *out;
    snd_midi_event_t *encoder;
    snd_midi_event_t *decoder;
    pthread_t reader;
    int running;
    int wake[2];
} t_alsamidi;

static t_class *s_alsamidi_class;

static void alsamidi_close(t_alsamidi *x);

/* The driver thread: sequencer events in, MIDI bytes into the ring. */
static void *alsamidi_read(void *arg) {
    t_alsamidi *x = (t_alsamidi *)arg;
    unsigned char bytes[256];
    struct pollfd fds[8];
    int n = snd_seq_poll_descriptors_count(x->seq, POLLIN);
    /* Of the eight slots one is kept for the wake pipe, so at most seven descriptors come from the
       sequencer. */
    if (n > 7) n = 7;
    snd_seq_poll_descriptors(x->seq, fds, (unsigned int)n, POLLIN);
    fds[n].fd = x->wake[0];
    fds[n].events = POLLIN;
    while (__atomic_load_n(&x->running, __ATOMIC_ACQUIRE)) {
        if (poll(fds, (nfds_t)(n + 1), -1) < 0) continue;
        /* Anything on the wake pipe means alsamidi_close wants the thread to end, so the byte
           itself need not be read. */
        if (fds[n].revents) break;
        for (;;) {
            snd_seq_event_t *ev = NULL;
            long len;
            if (snd_seq_event_input(x->seq, &ev) < 0 || !ev) break;
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                /* System exclusive data comes as one block. */
                const unsigned char *p = (const unsigned char *)ev->data.ext.ptr;
                if (x->in && x->in->p_enabled && p && ev->data.ext.len > 0)
                    sysmidi_enqbigpacket(x->in, (unsigned char *)p, 0.0, (t_atom_long)ev->data.ext.len, 1);
            } else {
                /* Events with no MIDI byte form decode to zero or a negative length and are
                   dropped by the test below. */
                len = snd_midi_event_decode(x->decoder, bytes, sizeof bytes, ev);
                if (len > 0 && x->in && x->in->p_enabled)
                    sysmidi_enqbigpacket(x->in, bytes, 0.0, (t_atom_long)len, 1);
            }
            /* The sequencer is opened in blocking mode, so another read with nothing buffered
               would hang here, out of reach of the wake pipe. With 0 only events already fetched
               are counted, and poll waits for the rest. */
            if (snd_seq_event_input_pending(x->seq, 0) <= 0) break;
        }
    }
    return NULL;
}

/* Feeds count bytes, one to three, through the encoder and sends an event whenever it completes
   one. A note-on such as 144 60 100 yields nothing for the first two bytes and one event on the
   third. The encoder keeps its state between calls, so a longer message can arrive over several of
   them. The count is returned even when nothing can be sent. */
static t_atom_long alsamidi_send(t_object *driver, t_midiportinfo *port, t_atom_long count, t_atom_long b1,
                                 t_atom_long b2, t_atom_long b3) {
    t_alsamidi *x = (t_alsamidi *)driver;
    unsigned char bytes[3];
    snd_seq_event_t ev;
    t_atom_long i;
    if (!x->seq || !port || !port->p_enabled || count < 1 || count > 3) return count;
    bytes[0] = (unsigned char)b1;
    bytes[1] = (unsigned char)b2;
    bytes[2] = (unsigned char)b3;
    for (i = 0; i < count; i++) {
        snd_seq_ev_clear(&ev);
        if (snd_midi_event_encode_byte(x->encoder, bytes[i], &ev) == 1) {
            snd_seq_ev_set_source(&ev, x->outport);
            /* The event goes to whoever is subscribed to the output port, and at once instead of
               through a queue. */
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            snd_seq_event_output_direct(x->seq, &ev);
        }
    }
    return count;
}

static void *alsamidi_new(t_symbol *s, long argc, t_atom *argv) {
    t_alsamidi *x = (t_alsamidi *)object_alloc(s_alsamidi_class);
    (void)s;
    (void)argc;
    (void)argv;
    if (!x) return NULL;
    x->d.d_name = gensym("alsamidi");
    x->d.d_usable = 0;
    x->d.d_send = alsamidi_send;
    x->seq = NULL;
    /* -1 marks ports and descriptors as not there, since 0 is a valid value for either;
       alsamidi_close tests the descriptors for this. */
    x->inport = x->outport = -1;
    x->in = x->out = NULL;
    x->encoder = x->decoder = NULL;
    x->running = 0;
    x->wake[0] = x->wake[1] = -1;
    return x;
}

/* The library's own messages would only repeat on the standard error what
 * the driver reports on the console. */
static void alsamidi_quiet(const char *file, int line, const char *function, int err, const char *fmt, ...) {
    (void)file;
    (void)line;
    (void)function;
    (void)err;
    (void)fmt;
}

/* Opens the client, its two ports and both coders. On failure seq ends up null but d_usable is
   still set to 1, which is what keeps the driver loaded without ports. */
static void alsamidi_info(t_alsamidi *x) {
    int err;
    snd_lib_error_set_handler(alsamidi_quiet);
    x->d.d_name = gensym("alsamidi");
    x->d.d_usable = 0;
    err = snd_seq_open(&x->seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
    if (err < 0) {
        x->seq = NULL;
        error("alsamidi: the ALSA sequencer is unavailable (%s): there are no MIDI ports", snd_strerror(err));
        snd_config_update_free_global();
        x->d.d_usable = 1;
        return;
    }
    snd_seq_set_client_name(x->seq, "Zam/Ulk Runtime");
    /* The capabilities are seen from other clients: they write to the input port and read from the
       output port. */
    x->inport = snd_seq_create_simple_port(x->seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    x->outport = snd_seq_create_simple_port(x->seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (x->inport < 0 || x->outport < 0 || snd_midi_event_new(256, &x->decoder) < 0 ||
        snd_midi_event_new(256, &x->encoder) < 0) {
        error("alsamidi: the ALSA sequencer ports cannot be made: there are no MIDI ports");
        alsamidi_close(x);
        x->d.d_usable = 1;
        return;
    }
    /* Running status is turned off, so each decoded message starts with its own status byte and
       can be read alone. */
    snd_midi_event_no_status(x->decoder, 1);
    x->d.d_usable = 1;
}

/* Needs alsamidi_info to have run, because the sequencer's port numbers become the reference
   numbers of the two records. */
static void alsamidi_setup(t_alsamidi *x, t_object *sysmidi) {
    const short flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_SAVED;
    (void)sysmidi;
    if (!x->seq) return; /* no sequencer: no ports */
    x->in = sysmidi_createport(sysmidi_uniqueid(), x->inport, gensym("ALSA in"), (t_object *)x, 1, flags);
    x->out = sysmidi_createport(sysmidi_uniqueid(), x->outport, gensym("ALSA out"), (t_object *)x, 0, flags);
}

static void alsamidi_openports(t_alsamidi *x) {
    /* A second call while the reader runs must not replace the pipe and thread it is using. */
    if (!x->seq || x->running) return;
    if (pipe(x->wake) != 0) {
        x->wake[0] = x->wake[1] = -1;
        error("alsamidi: cannot start the input thread");
        return;
    }
    /* Set before the thread exists, as the reader tests it first and would otherwise return at
       once. */
    __atomic_store_n(&x->running, 1, __ATOMIC_RELEASE);
    if (pthread_create(&x->reader, NULL, alsamidi_read, x) != 0) {
        /* Cleared again so that alsamidi_close does not join a thread that was never started. */
        __atomic_store_n(&x->running, 0, __ATOMIC_RELEASE);
        error("alsamidi: cannot start the input thread");
    }
}

static void alsamidi_close(t_alsamidi *x) {
    /* The exchange lets just one caller see 1, so the thread is joined once even though both
       "stop" and the free method come here. */
    if (__atomic_exchange_n(&x->running, 0, __ATOMIC_ACQ_REL)) {
        const char c = 1;
        if (write(x->wake[1], &c, 1) < 0) {
        }
        /* The join has to come before the coders and the sequencer are released, since the reader
           may still be decoding an event. */
        pthread_join(x->reader, NULL);
    }
    if (x->wake[0] >= 0) close(x->wake[0]);
    if (x->wake[1] >= 0) close(x->wake[1]);
    x->wake[0] = x->wake[1] = -1;
    if (x->encoder) snd_midi_event_free(x->encoder);
    if (x->decoder) snd_midi_event_free(x->decoder);
    x->encoder = x->decoder = NULL;
    if (x->seq) snd_seq_close(x->seq);
    x->seq = NULL;
    snd_config_update_free_global();
}

/* Nothing to do, because alsamidi_read and alsamidi_send look at p_enabled for each event or
   message. */
static void alsamidi_portenable(t_alsamidi *x, t_midiportinfo *port, t_atom_long previous) {
    (void)x;
    (void)port;
    (void)previous;
}

static void alsamidi_saveprefs(t_alsamidi *x, t_symbol *md, void *b) {
    (void)x;
    (void)md;
    (void)b;
}

static void alsamidi_free(t_alsamidi *x) { alsamidi_close(x); }

#pragma GCC diagnostic ignored "-Wmain"
ZAM_EXPORT void main(void *bundle) {
    t_class *c;
    (void)bundle;
    c = class_new("alsamidi", AS_METHOD(alsamidi_new), AS_METHOD(alsamidi_free), (t_atom_long)sizeof(t_alsamidi),
                  (method)0, A_GIMME, 0);
    /* "mididriverinfo" is the method by which sysmidi recognises a driver; it is sent before
       "setup", which depends on the open sequencer. */
    class_addmethod(c, AS_METHOD(alsamidi_info), "mididriverinfo", A_CANT, 0);
    class_addmethod(c, AS_METHOD(alsamidi_setup), "setup", A_CANT, 0);
    class_addmethod(c, AS_METHOD(alsamidi_openports), "openports", A_CANT, 0);
    class_addmethod(c, AS_METHOD(alsamidi_close), "stop", A_CANT, 0);
    class_addmethod(c, AS_METHOD(alsamidi_portenable), "portenable", A_CANT, 0);
    class_addmethod(c, AS_METHOD(alsamidi_saveprefs), "saveprefs", A_CANT, 0);
    class_register(gensym("box"), c);
    s_alsamidi_class = c;
}
