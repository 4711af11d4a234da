// The platform stand-in's public calls, all in one include.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"
#include "nnotes/ini.h"
#include "nnotes/init.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/osfile.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"
