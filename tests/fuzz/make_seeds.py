#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (all but fuzz_control_file, whose seeds are
control files) into corpus/<target>/. Each seed is a small script in its target's input
format (see the comment at the top of each fuzz_*.cpp); rerun after changing a format."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def u16(v):
    return struct.pack('<H', v)


def f64(v):
    return struct.pack('<d', v)


def write(target, name, data):
    directory = os.path.join(HERE, 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as f:
        f.write(bytes(data))


# ---- fuzz_message_area ----------------------------------------------------------------------
# setup byte (bits 0-4 messages queued, bit 7 overwrite), [u16 length, bytes], patch count,
# patches (u16 offset, length - 1, bytes), then operations (selector, queue + 1, arguments).
HEADER = 68
SLOT = 204


def q(p):  # a queue or process number as the target reads it
    return p + 1


def dequeue_first(queue):
    return bytes([2, q(queue)])


def by_serial(queue, serial):
    return bytes([3, q(queue), 0]) + i32(serial)


def status(kind, queue):
    return bytes([4, q(queue), 'HQSX'.index(kind)])


def enqueue(to, frm, op=34, assign=1):
    image = bytearray(200)
    image[20:24] = i32(op)
    return bytes([5, 0]) + bytes(image) + bytes([q(to), q(frm), assign])


def make_room():
    return bytes([6, 0])


def patch(offset, value):
    return u16(offset) + bytes([3]) + i32(value)


def area_seed(name, setup, patches=(), ops=b'', overwrite=None):
    data = bytearray([setup])
    if overwrite is not None:
        data += u16(len(overwrite)) + overwrite
    data += bytes([len(patches)])
    for p in patches:
        data += p
    data += ops
    write('fuzz_message_area', name, data)


def message_area_seeds():
    drain = b''.join(dequeue_first(p) for p in range(5))
    area_seed('queued_then_drained', 7, ops=drain)
    area_seed('full_store_then_compaction', 19,
              ops=by_serial(1, 112) + by_serial(3, 114) + enqueue(2, 0) + make_room() + drain)
    area_seed('header_all_ones', 0x83, overwrite=b'\xff' * HEADER, ops=drain + enqueue(2, 0) + make_room())
    area_seed('links_loop', 12, patches=[patch(HEADER + 5 * SLOT, 0)], ops=drain + status('S', 0))
    area_seed('link_outside_mapping', 12, patches=[patch(HEADER + 0, 100000)], ops=drain + enqueue(0, 1))
    area_seed('tail_not_last', 12, patches=[patch(8 + 8 * 2, 2 * SLOT)], ops=dequeue_first(2) + enqueue(2, 3))
    area_seed('next_free_misaligned', 4, patches=[patch(48, 100)], ops=drain + make_room())
    area_seed('max_msg_huge', 4, patches=[patch(52, 0x7fffffff)], ops=enqueue(1, 2) + drain)
    area_seed('status_lines', 6, ops=b''.join(status(k, p) for k in 'HQSX' for p in (0, 2, 5)))
    area_seed('enqueue_refused', 0, ops=enqueue(5, 0) + enqueue(2, 2) + enqueue(-1, 0) + enqueue(7, 1) + drain)
    filtered = bytes([0, q(2), 2, 34, 40, q(6), 1]) + bytes([0, q(1), 0, q(3), 0]) + i32(114)
    area_seed('dequeue_filters', 10, ops=filtered + bytes([1, q(2), q(0), 36]) + drain)


# ---- fuzz_serial_replies --------------------------------------------------------------------
# maxWaitImmediate byte, detail flag, then operations; every read takes a chunk from the input
# where it happens: a length (255 a failed read) and the bytes.
def chunk(data):
    return bytes([len(data)]) + data


FAILED = b'\xff'


def serial_seed(name, ops, detail=0):
    write('fuzz_serial_replies', name, bytes([50, detail]) + ops)


def serial_seeds():
    def read_reply(count, size, strip, *chunks):
        return bytes([0, count // 2, 20, size, strip]) + b''.join(chunks)

    serial_seed('immediate_integer', bytes([1]) + chunk(b'123\r'))
    serial_seed('immediate_not_cr', bytes([1]) + chunk(b'12x4'), detail=1)
    serial_seed('integer_after_silence', bytes([2]) + b'\x00' * 3 + chunk(b'-2147483649\r'))
    serial_seed('integer_never_comes', bytes([2]) + b'\x00' * 10)
    serial_seed('integer_read_fails', bytes([2]) + FAILED)
    serial_seed('value_reply', bytes([3]) + chunk(b'  +42 RUN\r'), detail=1)
    serial_seed('value_reply_full', bytes([3]) + chunk(b'9' * 127))
    serial_seed('reply_strips_cr', read_reply(20, 21, 1, chunk(b'OK\rtrailing')))
    serial_seed('reply_into_one_byte', read_reply(20, 1, 0, chunk(b'ABC')))
    serial_seed('reply_read_fails', read_reply(8, 9, 1, FAILED) + read_reply(8, 9, 0, chunk(b'')))
    serial_seed('printable_forms', bytes([4]) + chunk(b'AZ\x01\x7f\x1b ok') + bytes([0]) +
                bytes([4]) + chunk(b'pos 12\r\x00junk') + bytes([0]) + bytes([4]) + chunk(b'xy') + bytes([1]))
    serial_seed('send_line_drains', bytes([5]) + chunk(b'RP') + chunk(b'unexpected') + chunk(b''), detail=1)
    serial_seed('send_line_too_long', bytes([5]) + chunk(b'G' * 31) + bytes([5]) + chunk(b''))
    serial_seed('by_chars_echoed', bytes([6, 1]) + chunk(b'PT=0') + b''.join(chunk(bytes([c])) for c in b'\x81PT=0'))
    serial_seed('by_chars_echo_missing', bytes([6, 2]) + chunk(b'G') + chunk(b'') + bytes([6, 3]) + chunk(b'') )


# ---- fuzz_log_directory ---------------------------------------------------------------------
# name text (length, bytes), directory below the scratch root (length, bytes), selector, then
# steps: a mode byte (bit 0 the header's count from the input, bit 1 last, bit 2 part number
# from the input, bit 3 start again as part 1, bit 6 the rest of the area from the input;
# 0x30 a raw change, 0x28 a new log file) and the chunk length and what else it reads.
def log_seed(name, text, below, selector, steps):
    data = bytes([len(text)]) + text + bytes([len(below)]) + below + bytes([selector]) + steps
    write('fuzz_log_directory', name, data)


def log_directory_seeds():
    log_seed('one_part', b'night', b'logs', 23, bytes([0, 156]))
    log_seed('two_parts', b'night', b'logs/2014', 23, bytes([0, 10, 0, 156]))
    log_seed('name_only', b'station', b'', 200, bytes([0, 156]))
    log_seed('program_and_time', b'', b'x', 12, bytes([0, 3, 0, 4, 0, 156]))
    log_seed('format_characters', b'%s%n%d', b'%x', 0, bytes([0, 156]))
    log_seed('dots_in_name', b'..a..', b'.', 200, bytes([0, 156]))
    log_seed('directory_climbs_out', b'n', b'../../etc', 23, bytes([0, 156]))
    log_seed('lying_count', b'night', b'd', 23, bytes([1, 8]) + u16(0xffff) + bytes([1, 8]) + u16(157))
    log_seed('part_without_first', b'night', b'd', 23, bytes([4, 10, 2, 0, 156]))
    log_seed('part_numbers_skip', b'night', b'd', 23, bytes([0, 5, 4, 5, 3, 0, 156]))
    log_seed('overflowing_assembly', b'n' * 150, b'd' * 47, 23, bytes([0, 150, 0, 100]))
    log_seed('long_name', b'N' * 255, b'', 200, bytes([0, 156, 0, 156]))
    log_seed('restart_midway', b'night', b'a', 23, bytes([0, 7, 8, 156]))
    log_seed('garbage_after_data', b'night', b'g', 23, bytes([0x40, 156]) + b'\x01' * 156)
    log_seed('raw_change_without_nul', b'', b'', 0, bytes([0x30, 12]) + b'abcdefghijkl' + bytes([23]))
    log_seed('raw_change_empty', b'', b'', 0, bytes([0x30, 0, 200]))
    log_seed('new_files', b'n', b'', 23, bytes([0x28, 1, 0x28, 0, 0, 156, 0x28, 2]))


# ---- fuzz_dispatcher ------------------------------------------------------------------------
# message count - 1, per message a mode byte (bits 0-4 op: 34 + n, 25 the ephemeris answer;
# bit 5 the slot's sender patched; 0xC0 the image's own op) and the 200-byte image, then the
# milliseconds the clock moves (u16).
TALVANE_OPS = {'NoOp': 34, 'Identify': 35, 'Filter': 36, 'PointingHead': 37, 'Scene': 38, 'Shutter': 39,
               'Relay': 40, 'Extender': 41, 'SetupCooler': 42, 'SetupFPI': 46, 'State': 53,
               'DigitalIn': 54, 'DigitalOut': 55, 'LogClose': 56, 'LogOpen': 57}


def image(frm, params=b'', param_count=0, serial=0, op=0, error=0):
    m = bytearray(200)
    m[12:16] = i32(frm)
    m[16:20] = i32(serial)
    m[20:24] = i32(op)
    m[28:32] = i32(error)
    m[36:40] = i32(param_count)
    m[40:40 + len(params)] = params
    return bytes(m)


def msg(op, frm=0, params=b'', count=0, patched_sender=False):
    mode = 25 if op == 1 else TALVANE_OPS[op] - 34
    if patched_sender:
        mode |= 0x20
    return bytes([mode]) + image(frm, params, count)


def raw_op_msg(op, frm=0, params=b''):
    return bytes([0xC0]) + image(frm, params, 0, op=op)


def dispatcher_seed(name, messages, ms):
    write('fuzz_dispatcher', name, bytes([len(messages) - 1]) + b''.join(messages) + u16(ms))


def dispatcher_seeds():
    dispatcher_seed('identify', [msg('Identify', 1)], 0)
    dispatcher_seed('identify_from_unknown_sender', [msg('Identify', 77, patched_sender=True)], 0)
    dispatcher_seed('state_and_inputs', [msg('State', 4), msg('DigitalIn', 4)], 100)
    dispatcher_seed('digital_out_pulses', [msg('DigitalOut', 0, i32(3) + i32(1) + i32(50), 3),
                                           msg('DigitalOut', 0, i32(3) + i32(0) + i32(500), 3),
                                           msg('DigitalOut', 0, i32(3) + i32(1) + i32(0), 3)], 1000)
    dispatcher_seed('digital_out_line_far_outside',
                    [msg('DigitalOut', 0, i32(0x7fffffff) + i32(1) + i32(500), 3),
                     msg('DigitalOut', 0, i32(-0x80000000) + i32(0) + i32(20), 3)], 600)
    dispatcher_seed('filter_changer_and_wheel', [msg('Filter', 0, i32(1) + i32(2), 2),
                                                 msg('Filter', 0, i32(2) + i32(3), 2)], 20000)
    dispatcher_seed('filter_far_outside', [msg('Filter', 0, i32(1) + i32(-7), 2),
                                           msg('Filter', 0, i32(1) + i32(1 << 30), 2)], 5000)
    dispatcher_seed('pointing_head_move', [msg('PointingHead', 0, f64(45.0) + f64(30.0), 4)], 29000)
    dispatcher_seed('pointing_head_nonsense', [msg('PointingHead', 0, f64(float('nan')) + f64(1e300), 4),
                                               msg('PointingHead', 0, f64(-720.0) + f64(-90.0), 4)], 29000)
    dispatcher_seed('scene_and_extender', [msg('Scene', 0, i32(1), 1), msg('Extender', 3, i32(0), 1)], 15000)
    dispatcher_seed('shutter_and_relay', [msg('Shutter', 0, i32(0) + i32(0), 2), msg('Relay', 0, i32(0) + i32(1), 2),
                                          msg('Shutter', 0, i32(9) + i32(0), 2), msg('Relay', 0, i32(-1) + i32(1), 2)],
                    3000)
    dispatcher_seed('log_close_and_open', [msg('LogClose'), msg('LogOpen'), msg('NoOp')], 61000 % 65536)
    dispatcher_seed('setup_fpi_and_cooler', [msg('SetupFPI', 0, i32(1), 1), msg('SetupCooler', 0, i32(1), 1)], 0)
    dispatcher_seed('ephemeris_answer', [msg(1, 0, f64(123.4) + f64(56.7), 4)], 0)
    dispatcher_seed('ops_outside_talvane', [raw_op_msg(-3), raw_op_msg(81), raw_op_msg(58, 0, i32(0x170081)),
                                            raw_op_msg(1 << 30)], 10)


if __name__ == '__main__':
    message_area_seeds()
    serial_seeds()
    log_directory_seeds()
    dispatcher_seeds()
