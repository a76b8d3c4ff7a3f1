/* Visibility of the platform's services: exported from libtalven.so, imported elsewhere. */
#ifndef TALVEN_PLATFORM_EXPORT_H
#define TALVEN_PLATFORM_EXPORT_H

#define TV_API __attribute__((visibility("default")))

#endif
