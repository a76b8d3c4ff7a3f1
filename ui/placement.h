/*
** Placing the module's dialogs on the screen.
*/
#ifndef KELMARIS_PLACEMENT_H
#define KELMARIS_PLACEMENT_H

#include "platform/window_services.h"

/* Centres window on the screen, keeps it on the screen where it fits, brings it to the top
** of the z-order, shows and activates it. */
void CenterDialog(TvWindow window);

#endif
