#!/bin/sh
# The TMS call's script as the tests start it: it writes its session id to
# tmscall.session and its arguments, one a line, to tmscall.marker beside
# itself, and ends before the constants.
d=$(dirname "$0")
cut -d' ' -f6 /proc/$$/stat >"$d/tmscall.session"
printf '%s\n' "$@" >"$d/tmscall.marker.tmp" && mv "$d/tmscall.marker.tmp" "$d/tmscall.marker"
exit 0
' The download's settings, rewritten by the TMS call.
Const TRAVOKEEXE="C:\Program Files\Mervasco\travokeclient.exe"
Const TRAVOKCOPYEXE="C:\Program Files\Mervasco\travokecopyfiles.exe"
Const CONFIGFILEDIR="C:\Program Files\Mervasco\"
Const COPYFILE_FROMDIR="C:\Program Files\Mervasco\work\"
Const COPYFILE_TODIR="C:\Program Files\Mervasco\"
Const COPYFILE_LOGFILE="C:\Program Files\Mervasco\trvcopyfile.log"
Const QVMERCHANTID="00000000"
Const QVCLIENTID="000"
CONST APPLICATION_DOWNLOADVX810="TMVXUX"
Const APPLICATION_FUELFILES=""
Const APPLICATION_OFFLINEFILE="OF1OFUK"
Const COMPORT=1
