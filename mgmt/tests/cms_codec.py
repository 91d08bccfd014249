"""The loopback datagrams between the management bridge and agent, written
from the protocol's record tables alone (little-endian, offsets as on the
box), apart from the C++ code.

Each record is a list of (offset, struct format, field); offsets of the
parameter, reply and status records count from the start of their union.
"""
import struct

CMD_SIZE, REP_SIZE, STA_SIZE = 952, 304, 32908
CMD_UNION, REP_UNION, STA_UNION = 12, 16, 8
AGENT_PORT, REPLY_PORT, STATUS_PORT = 45340, 45341, 45352

CMD = dict(CONNECT=1, DISCONNECT=2, GET_PKG_INFO=3, REPORT_STATUS=4, START_DOWNLOAD_PACKAGE=5,
           STOP_DOWNLOAD_PACKAGE=6, GET_FIRMWARE_INFO=7, START_DOWNLOAD_FIRMWARE=8, STOP_DOWNLOAD_FIRMWARE=9,
           REPORT_GENDER_AGE=10, GET_SERVER_TIME=11, EXIT=255)
STA = dict(SHOULD_REBOOT=100, SHOULD_UPDATE_PKG=101, SHOULD_UPDATE_FIRMWARE=102, SET_OVERLAY=103,
           DOWNLOAD_PKG_FINISH=104, DOWNLOAD_PKG_FAIL=105, DOWNLOAD_FIRMWARE_FINISH=106,
           DOWNLOAD_FIRMWARE_FAIL=107, CMS_DISCONNECTED=108, CMS_CONNECTED=109, SET_DEVICE_NAME=110,
           SET_SIMP_TEXT_OVERLAY=111, CONNECT_CMS_FAIL=112, REMOVE_ALL_CONTENT=113, SHOULD_TIME_SYNC=114, EXIT=999)
RESULT_OK, RESULT_UNSUPPORT_CMD = 1, 2
VS_OK, VS_NOT_CONNECTED, VS_NOT_SUPPORTED = 0xF0000000, 0xF0020000, 0xF0000017

# The management server's status record (carried whole in request 4).
SYSTEMTIME = "8H"
REPORT_STATUS = [(0, "16s", "header"), (16, "8s", "mac_addr"), (24, "I", "device_type"), (28, "32s", "device_name"),
                 (60, "I", "firmware_ver"), (64, "16s", "ip6_address"), (80, "I", "ip4_address"),
                 (84, SYSTEMTIME, "device_time"), (100, "I", "cur_status"), (104, "I", "left_space_low"),
                 (108, "I", "left_space_high"), (112, "64s", "playing_package_name"),
                 (176, "I", "playing_package_unique_id"), (180, "I", "playing_package_ver"),
                 (184, "64s", "playing_file_name"), (248, "4I", "video_output_type"),
                 (264, "I", "unsupport_func_mask"), (268, "I", "extra_func_mask"), (272, "I", "extra_status_mask"),
                 (276, SYSTEMTIME, "device_time2"), (292, "64s", "playing_relative_path"), (356, "164s", "reserved")]

GENDER_AGE = [(0, "16s", "header"), (16, "8s", "mac_addr"), (24, "128s", "reserved"), (152, "40s", "DEVICE_ID"),
              (192, "I", "CAMERA_ID"), (196, SYSTEMTIME, "TIME_START"), (212, SYSTEMTIME, "TIME_END"),
              (228, "I", "ATTENTION_TIME"), (232, "I", "AgeStep"), (236, "I", "AgeLevel"),
              (240, "20I", "AgeProbability"), (320, "I", "GENDER"), (324, "500s", "NOTE"),
              (824, SYSTEMTIME, "LOCAL_TIME"), (840, SYSTEMTIME, "REMOTE_TIME"), (856, "B", "SNAPSHOT_TYPE"),
              (857, "I", "SNAPSHOT_SIZE"), (861, "I", "SNAPSHOT_WIDTH"), (865, "I", "SNAPSHOT_HEIGHT"),
              (869, "I", "FACE_LOCATION_X"), (873, "I", "FACE_LOCATION_Y"), (877, "I", "FACE_WIDTH"),
              (881, "I", "FACE_HEIGHT"), (885, "50s", "FILE_NAME"), (935, "B", "DST"), (936, "B", "SNAPSHOT")]

# Parameter records by request code.
PARAMS = {
    1: [(0, "64s", "ip"), (64, "B", "isIPv6"), (66, "H", "port"), (68, "I", "deviceType"),
        (72, "I", "firmware_ver"), (76, "8s", "mac_address")],
    4: REPORT_STATUS,
    5: [(0, "65s", "package_name"), (68, "I", "package_id"), (72, "260s", "download_folder")],
    6: [(0, "I", "download_task_id")],
    8: [(0, "260s", "file_path_in_server"), (260, "260s", "download_folder"), (520, "I", "offset"),
        (524, "I", "len")],
    9: [(0, "I", "download_task_id")],
    10: GENDER_AGE,
}

_BASE_REP = [(0, "?", "success"), (4, "I", "vs_error")]
_TASK_REP = _BASE_REP + [(8, "I", "download_task_id")]
# Reply records by request code.
REPLIES = {
    1: [(0, "I", "login_result")],
    3: _BASE_REP + [(8, "65s", "package_name"), (76, "I", "package_id"), (80, "I", "package_type"),
                    (84, "I", "package_ver"), (88, "q", "package_size"), (96, "I", "package_file_count")],
    4: _BASE_REP,
    5: _TASK_REP, 6: _TASK_REP, 8: _TASK_REP, 9: _TASK_REP,
    7: _BASE_REP + [(8, "261s", "file_path_in_server"), (272, "I", "len"), (276, "I", "crc"), (280, "I", "firm_ver")],
    10: _BASE_REP,
    11: _BASE_REP + [(8, "I", "time"), (12, "H", "millitm"), (14, "h", "timezone"), (16, "h", "dstflag")],
}

_PKG_END = [(0, "65s", "package_name"), (68, "I", "package_id"), (72, "260s", "download_folder"),
            (332, "I", "download_task_id")]
_FW_END = [(0, "260s", "fw_fullpath"), (260, "I", "download_task_id"), (264, "I", "crc"), (268, "I", "file_size")]
# Status records by status code.
STATUS = {
    104: _PKG_END, 105: _PKG_END, 106: _FW_END, 107: _FW_END,
    110: [(0, "33s", "device_name")],
    111: [(0, "32769s", "text"), (32772, "I", "type"), (32776, "H", "speed"), (32778, "H", "playTimes"),
          (32780, "120s", "reserved")],
    112: [(0, "I", "type"), (4, "128s", "reserved")],
    113: [(0, "128s", "reserved")],
}


def _pack(layout, base, buf, fields):
    fields = dict(fields)
    for off, fmt, name in layout:
        if name not in fields:
            continue
        v = fields.pop(name)
        if fmt.endswith("s") and isinstance(v, str):
            v = v.encode("latin-1")
        if fmt[0].isdigit() and not fmt.endswith("s"):
            struct.pack_into("<" + fmt, buf, base + off, *v)
        else:
            struct.pack_into("<" + fmt, buf, base + off, v)
    if fields:
        raise KeyError("unknown fields %s" % sorted(fields))


def _unpack(layout, base, data):
    out = {}
    for off, fmt, name in layout:
        vals = struct.unpack_from("<" + fmt, data, base + off)
        out[name] = vals[0] if len(vals) == 1 else list(vals)
    return out


def encode_cmd(cmd, serial, msg_type=1, **fields):
    buf = bytearray(CMD_SIZE)
    struct.pack_into("<iII", buf, 0, msg_type, serial, cmd)
    _pack(PARAMS.get(cmd, []), CMD_UNION, buf, fields)
    return bytes(buf)


def decode_cmd(data):
    assert len(data) == CMD_SIZE, len(data)
    msg_type, serial, cmd = struct.unpack_from("<iII", data, 0)
    out = {"msg_type": msg_type, "cmd_serial": serial, "cmd": cmd, "raw": data[CMD_UNION:]}
    out.update(_unpack(PARAMS.get(cmd, []), CMD_UNION, data))
    return out


def encode_rep(cmd, serial, result=RESULT_OK, msg_type=2, **fields):
    buf = bytearray(REP_SIZE)
    struct.pack_into("<iIII", buf, 0, msg_type, serial, cmd, result)
    _pack(REPLIES.get(cmd, []), REP_UNION, buf, fields)
    return bytes(buf)


def decode_rep(data):
    assert len(data) == REP_SIZE, len(data)
    msg_type, serial, cmd, result = struct.unpack_from("<iIII", data, 0)
    out = {"msg_type": msg_type, "cmd_serial": serial, "cmd": cmd, "cmd_result": result, "raw": data[REP_UNION:]}
    out.update(_unpack(REPLIES.get(cmd, []), REP_UNION, data))
    return out


def encode_sta(sta, msg_type=3, **fields):
    buf = bytearray(STA_SIZE)
    struct.pack_into("<iI", buf, 0, msg_type, sta)
    _pack(STATUS.get(sta, []), STA_UNION, buf, fields)
    return bytes(buf)


def decode_sta(data):
    assert len(data) == STA_SIZE, len(data)
    msg_type, sta = struct.unpack_from("<iI", data, 0)
    out = {"msg_type": msg_type, "sta_type": sta, "raw": data[STA_UNION:]}
    out.update(_unpack(STATUS.get(sta, []), STA_UNION, data))
    return out


def cstr(b):
    return b.split(b"\0", 1)[0]
