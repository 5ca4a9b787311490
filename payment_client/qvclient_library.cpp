// libQvClient.so is made of the payment client's folder libraries; its
// exports are listed in qvclient.map. This file only gives the shared
// library a source of its own.
#include "payment_client/qvclient.h"
