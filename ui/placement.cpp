/*
** Dialog placement: every dialog of the module centres itself when it is initialised.
*/
#include "ui/placement.h"

/* Move, top of the z-order, show and activate: 0x8E. The size is left alone. */
enum { CENTER_FLAGS = TV_SWP_MOVE | TV_SWP_ZORDER | TV_SWP_SHOW | TV_SWP_ACTIVATE };

void CenterDialog(TvWindow window) {
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  TvWindowPos pos = {0, 0, 0, 0};
  int16_t x;
  int16_t y;

  /* 1. Screen size W x H. */
  QueryScreenSize(&screenWidth, &screenHeight);

  /* 2. Window size w x h; its present position plays no part. */
  QueryWindowPos(window, &pos);

  /* 3. Each size halved on its own (truncating toward zero) before the subtraction, the
  ** results held as signed 16-bit numbers: 301 on 1024 gives 512 - 150 = 362. */
  x = (int16_t)(screenWidth / 2 - pos.width / 2);
  y = (int16_t)(screenHeight / 2 - pos.height / 2);

  /* 4. Not left of or below the screen's origin... */
  if (x < 0) {
    x = 0;
  }
  if (y < 0) {
    y = 0;
  }

  /* 5. ...then not past its far edges. Coming last, these leave a window larger than the
  ** screen at a negative position, its far edge on the screen's far edge. */
  if (x + pos.width > screenWidth) {
    x = (int16_t)(screenWidth - pos.width);
  }
  if (y + pos.height > screenHeight) {
    y = (int16_t)(screenHeight - pos.height);
  }

  /* 6. */
  SetWindowPos(window, TV_WINDOW_TOP, x, y, 0, 0, CENTER_FLAGS);
}
