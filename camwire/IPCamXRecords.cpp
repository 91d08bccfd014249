// The defaults of the records that camwire and its users share. They are
// built into the library and, as a small static library, into programs that
// open camwire only at run time (streamtap), so both get the same defaults
// from the same code.
#include <cstring>
#include <string>

#include "IPCamX.h"
#include "boxtext.h"
#include "camwire_settings.h"

tagIPCamXLogin::tagIPCamXLogin() : ulBrandIndex(0), ulModelIndex(0), uFW_Ver(), ulReserve() {}

tagCONNECT_INFO::tagCONNECT_INFO()
    : szIpAddress(), wCmdPort(4321), wDataPort(0), ulCam(0), szUsrName(), szPasswd(), ulType(CY_SYNC),
      ulVersion(0), ulCamList(0), ulSuperUSR(0), ulRecvBuff(0x4000), ulTimeOut(15000), ulConnectTimeOut(15),
      ulSendTimeOut(15000), ulRecvTimeOut(15000), extInfo() {
  std::strcpy(szIpAddress, "127.0.0.1");
  const std::string login = KorXDefaultLogin();
  boxtext::copy_text(szUsrName, login.c_str());
  boxtext::copy_text(szPasswd, login.c_str());
}
