; SVGA.EXE: the SVGA configuration tool of the TALVEN machine.
;
;   SVGA ON          probe the display adapter and write \TALVEN\SVGADATA.PMI
;   SVGA ON INIT     the same, after setting the adapter to colour text mode 3 first
;
; The tool lists the graphics modes that the adapter really drives, one line each:
;
;   Graphics Mode: 1024x768x256.<CR><LF>
;
; The colour count is always the full number (2, 4, 16, 256, 32768, 65536, 16777216), never
; a unit such as 64K or 16M: a reader that compares colour counts in units of 1024 or
; 1048576 would otherwise take the 16M of a 24-bit mode for the 16 of a 4-bit one.
;
; Where the modes come from, in this order:
;  1. the standard VGA graphics modes (320x200x256, 640x480x16, ...), each set through the
;     BIOS and read back, so that only those this BIOS really sets are listed;
;  2. with a VESA BIOS (INT 10h AX=4F00h): every mode of its list whose mode information
;     (AX=4F01h) says supported, graphics, resolution given, and whose frame fits the video
;     memory that the controller information reports;
;  3. without one: the chipset, identified by its registers (Tseng ET4000 and ET3000,
;     Paradise), and the extended modes of that chipset's BIOS that fit the memory its
;     registers report, each one set through the BIOS and read back.
; A mode set by the probe is undone at the end: the adapter goes back to the mode it was in.
; An adapter that is no VGA, or a VGA with neither a VESA BIOS nor a known chipset, is no
; SVGA adapter: errorlevel 2 and no file.
;
; A line that is already in the file is not written twice, and at most 128 lines are written
; (the reader of the file keeps no more). The file goes to the boot drive, whatever drive is
; current: the drive of COMSPEC (the boot drive's command interpreter), or when COMSPEC names
; none, the boot drive that DOS reports (INT 21h AX=3305h).
;
; Errorlevels: 0 modes written; 1 wrong arguments; 2 no SVGA adapter; 3 the file could not be
; written; 4 the adapter drives no usable graphics mode (the file is then left empty, so that
; no stale list from an earlier adapter survives).

%include "mz.inc"

MZ_PROGRAM main, 1024

MAX_LINES       equ 128
MAX_MODES       equ 512             ; entries of the BIOS mode list that are looked at
LINE_BYTES      equ 48              ; longest line: "Graphics Mode: 65535x65535x16777216." CR LF

; Mode attribute bits (AX=4F01h, word at offset 0).
ATTR_SUPPORTED  equ 01h             ; the mode works with the attached hardware
ATTR_EXTENDED   equ 02h             ; resolution and depth are given in the block
ATTR_GRAPHICS   equ 10h             ; graphics mode (clear: text mode)

; Fields of the controller information block.
CI_MODE_LIST    equ 0Eh             ; far pointer to the mode list
CI_MEMORY       equ 12h             ; video memory, in 64 KiB blocks

; Fields of the mode information block.
MI_LINE_BYTES   equ 10h
MI_WIDTH        equ 12h
MI_HEIGHT       equ 14h
MI_PLANES       equ 18h
MI_BPP          equ 19h
MI_MODEL        equ 1Bh
MI_RED_SIZE     equ 1Fh
MI_GREEN_SIZE   equ 21h
MI_BLUE_SIZE    equ 23h
MODEL_PLANAR    equ 3               ; 4-plane memory model: every plane holds a frame
MODEL_DIRECT    equ 6               ; direct-colour memory model

; Chipsets told apart by their registers.
CHIP_NONE       equ 0
CHIP_ET4000     equ 1
CHIP_ET3000     equ 2
CHIP_PARADISE   equ 3

; A BIOS mode table (standard VGA and chipset modes) has entries of MODE_ENTRY bytes, ended
; by a mode byte 0FFh: mode number (byte), width, height, KiB of video memory the frame
; takes (words) and the colour text (word: its address).
MODE_ENTRY      equ 9
ME_MODE         equ 0
ME_WIDTH        equ 1
ME_HEIGHT       equ 3
ME_KIB          equ 5
ME_COLOURS      equ 7

%macro BIOS_MODE 5                  ; mode, width, height, KiB, colours
        db %1
        dw %2, %3, %4, %5
%endmacro

; ---- entry --------------------------------------------------------------------------------
main:
        ; The loader leaves DS = ES = PSP. Keep the PSP for the command tail and the
        ; environment, then let DS and ES address our own segment for the rest of the run.
        mov ax, cs
        mov ds, ax
        mov [psp_segment], es
        call read_arguments
        jnc .arguments_ok
        mov si, msg_usage
        call print_error
        mov al, 1
        jmp exit

.arguments_ok:
        mov ax, cs
        mov es, ax
        cmp byte [init_requested], 0
        je .probe
        mov ax, 0003h               ; INIT: start from the standard colour text mode
        int 10h

.probe:
        mov ah, 0Fh                 ; the mode to go back to after the probe
        int 10h
        and al, 7Fh
        mov [original_mode], al
        mov word [file_end], file_text
        mov word [line_count], 0

        ; Only a VGA can be an SVGA: an EGA, CGA or Hercules adapter does not answer the
        ; display combination call (AX=1A00h) with a VGA (7 mono, 8 colour).
        mov ax, 1A00h
        int 10h
        cmp al, 1Ah
        jne .no_svga
        cmp bl, 7
        je .vga
        cmp bl, 8
        jne .no_svga
.vga:
        call read_controller
        jnc .vesa
        call identify_chipset
        cmp byte [chipset], CHIP_NONE
        jne .chipset
.no_svga:
        mov si, msg_no_svga
        call print_error
        mov al, 2
        jmp exit

.vesa:
        mov si, vga_modes
        call probe_bios_modes
        call collect_vesa_modes
        jmp .restore
.chipset:
        mov si, vga_modes
        call probe_bios_modes
        mov si, [chipset_modes]
        call probe_bios_modes
.restore:
        call restore_mode

        call find_boot_drive
        call write_mode_file
        jnc .written
        mov si, msg_write_failed
        call print_error
        mov si, data_path
        call print_error
        mov si, msg_crlf
        call print_error
        mov al, 3
        jmp exit

.written:
        cmp word [line_count], 0
        jne .report
        mov si, msg_no_modes
        call print_error
        mov al, 4
        jmp exit

.report:
        mov ax, [line_count]
        mov di, number_text
        call format_decimal
        mov byte [di], 0
        mov si, number_text
        call print_out
        mov si, msg_written
        call print_out
        mov si, data_path
        call print_out
        mov si, msg_crlf
        call print_out
        mov al, 0

exit:
        mov ah, 4Ch
        int 21h

; ---- arguments ----------------------------------------------------------------------------
; Copies the command tail out of the PSP in upper case and checks it: "ON" or "ON INIT",
; blanks and tabs around the words. Sets init_requested. CF set when the words are wrong.
read_arguments:
        push ds
        mov es, [psp_segment]
        mov cl, [es:80h]            ; tail length; the tail itself starts at 81h
        xor ch, ch
        cmp cx, 127
        jbe .length_ok
        mov cx, 127
.length_ok:
        mov si, 81h
        mov di, tail_text
.copy:
        jcxz .copied
        mov al, [es:si]
        inc si
        cmp al, 13                  ; the tail ends with CR
        je .copied
        cmp al, 'a'
        jb .store
        cmp al, 'z'
        ja .store
        sub al, 'a' - 'A'
.store:
        mov [di], al
        inc di
        dec cx
        jmp .copy
.copied:
        mov byte [di], 0
        pop ds
        mov ax, cs
        mov es, ax

        mov si, tail_text
        call next_word
        mov di, word_on
        call word_is
        jne .wrong
        call next_word
        jcxz .done                  ; "ON" alone
        mov di, word_init
        call word_is
        jne .wrong
        mov byte [init_requested], 1
        call next_word
        jcxz .done
.wrong:
        stc
        ret
.done:
        clc
        ret

; Skips blanks and tabs at DS:SI. Returns BX = start of the next word, CX = its length
; (0 at the end of the text) and SI just after it.
next_word:
.skip:
        mov al, [si]
        cmp al, ' '
        je .blank
        cmp al, 9
        jne .start
.blank:
        inc si
        jmp .skip
.start:
        mov bx, si
.scan:
        mov al, [si]
        cmp al, 0
        je .end
        cmp al, ' '
        je .end
        cmp al, 9
        je .end
        inc si
        jmp .scan
.end:
        mov cx, si
        sub cx, bx
        ret

; ZF set when the word BX/CX equals the zero-terminated text at DI. Keeps SI and CX.
word_is:
        push si
        push cx
        mov si, bx
.next:
        jcxz .at_end
        mov al, [di]
        cmp al, [si]
        jne .out
        inc si
        inc di
        dec cx
        jmp .next
.at_end:
        cmp byte [di], 0            ; equal only when the text ends here too
.out:
        pop cx
        pop si
        ret

; ---- controller information ---------------------------------------------------------------
; INT 10h AX=4F00h into controller_info, asking for the VBE 2.0 form of the block. Copies
; the mode list (it may lie inside the block, or in the BIOS) into mode_list, ended by
; 0FFFFh. CF set when there is no VESA BIOS.
read_controller:
        mov di, controller_info
        mov cx, 512 / 2
        xor ax, ax
        rep stosw
        mov word [controller_info], 'VB'
        mov word [controller_info + 2], 'E2'
        mov di, controller_info
        mov ax, 4F00h
        int 10h
        mov bx, cs                  ; a BIOS may change ES
        mov es, bx
        cmp ax, 004Fh               ; AL 4Fh: function supported, AH 0: it worked
        jne .none
        cmp word [controller_info], 'VE'
        jne .none
        cmp word [controller_info + 2], 'SA'
        jne .none

        push ds
        lds si, [controller_info + CI_MODE_LIST]
        mov di, mode_list
        mov cx, MAX_MODES
.copy:
        lodsw
        cmp ax, 0FFFFh
        je .copied
        stosw
        loop .copy
.copied:
        pop ds
        mov ax, 0FFFFh
        stosw
        clc
        ret
.none:
        stc
        ret

; ---- VESA modes ---------------------------------------------------------------------------
; Asks for every mode of mode_list and appends the line of each one that is listed.
collect_vesa_modes:
        mov si, mode_list
.next_mode:
        lodsw
        cmp ax, 0FFFFh
        je .done
        push si
        mov cx, ax
        call describe_vesa_mode
        jc .skip
        call add_line
.skip:
        pop si
        jmp .next_mode
.done:
        ret

; INT 10h AX=4F01h for mode CX; builds its line in line_text (CX = its length).
; CF set when the mode is not to be listed.
describe_vesa_mode:
        push cx
        mov di, mode_info
        mov cx, 256 / 2
        xor ax, ax
        rep stosw                   ; a VBE 1.x BIOS fills only the start of the block
        pop cx
        mov di, mode_info
        mov ax, 4F01h
        int 10h
        mov bx, cs
        mov es, bx
        cmp ax, 004Fh
        jne .skip
        mov ax, [mode_info]
        test ax, ATTR_SUPPORTED
        jz .skip
        test ax, ATTR_GRAPHICS
        jz .skip
        test ax, ATTR_EXTENDED
        jz .skip
        call vesa_mode_fits
        jc .skip
        call colour_text            ; BX = colour text, or CF
        jc .skip
        mov si, bx
        mov ax, [mode_info + MI_WIDTH]
        mov dx, [mode_info + MI_HEIGHT]
        jmp build_line
.skip:
        stc
        ret

; CF set when the frame of the mode in mode_info (bytes per scan line x height, times the
; planes of a planar mode) is larger than the video memory the controller reports. A BIOS
; that marks such a mode supported all the same would have it offered and then fail.
vesa_mode_fits:
        mov ax, [mode_info + MI_LINE_BYTES]
        mul word [mode_info + MI_HEIGHT]    ; DX:AX = bytes of one plane
        cmp byte [mode_info + MI_MODEL], MODEL_PLANAR
        jne .compare
        mov cl, [mode_info + MI_PLANES]
        cmp cl, 1
        jbe .compare
        cmp cl, 4
        ja .too_large
        mov bx, ax                  ; DX:AX x planes, by repeated addition
        mov di, dx
        dec cl
.add_plane:
        add ax, bx
        adc dx, di
        jc .too_large
        dec cl
        jnz .add_plane
.compare:
        ; Fits when DX:AX <= memory x 65536, i.e. DX < memory, or DX = memory and AX = 0.
        mov cx, [controller_info + CI_MEMORY]
        cmp dx, cx
        jb .fits
        ja .too_large
        test ax, ax
        jnz .too_large
.fits:
        clc
        ret
.too_large:
        stc
        ret

; BX = the colour text of the mode in mode_info, CF set when its depth is not one we name.
colour_text:
        mov al, [mode_info + MI_BPP]
        mov bx, colours_16
        cmp al, 4
        je .found
        mov bx, colours_256
        cmp al, 8
        je .found
        mov bx, colours_32768
        cmp al, 15
        je .found
        cmp al, 16
        je .sixteen
        mov bx, colours_16777216
        cmp al, 24
        je .found
        cmp al, 32
        je .found
        stc
        ret
.sixteen:
        ; Some BIOSes report a 5:5:5 mode with 16 bits per pixel; the colour masks tell.
        mov bx, colours_65536
        cmp byte [mode_info + MI_MODEL], MODEL_DIRECT
        jne .found
        mov al, [mode_info + MI_RED_SIZE]
        add al, [mode_info + MI_GREEN_SIZE]
        add al, [mode_info + MI_BLUE_SIZE]
        cmp al, 15
        jne .found
        mov bx, colours_32768
.found:
        clc
        ret

; ---- BIOS modes ---------------------------------------------------------------------------
; Goes through the mode table at SI (standard VGA or a chipset's, see MODE_ENTRY) and lists
; every mode that fits video_kib and that the BIOS sets: set through INT 10h AH=00h, then
; read back with AH=0Fh. A BIOS that does not know a mode leaves the mode as it was.
probe_bios_modes:
.next_mode:
        cmp byte [si + ME_MODE], 0FFh
        je .done
        mov ax, [si + ME_KIB]
        cmp ax, [video_kib]
        ja .skip
        mov al, [si + ME_MODE]
        mov [mode_set], al
        push si
        xor ah, ah
        int 10h
        mov ah, 0Fh
        int 10h
        pop si
        push cs                     ; a BIOS may change ES
        pop es
        and al, 7Fh
        cmp al, [mode_set]
        jne .skip
        push si
        mov ax, [si + ME_WIDTH]
        mov dx, [si + ME_HEIGHT]
        mov si, [si + ME_COLOURS]
        call build_line
        call add_line
        pop si
.skip:
        add si, MODE_ENTRY
        jmp .next_mode
.done:
        ret

; Puts the adapter back into the mode it had before the probe; if the BIOS does not set
; that one again, into colour text mode 3.
restore_mode:
        mov al, [original_mode]
        xor ah, ah
        int 10h
        mov ah, 0Fh
        int 10h
        and al, 7Fh
        cmp al, [original_mode]
        je .done
        mov ax, 0003h
        int 10h
.done:
        ret

; ---- chipsets -----------------------------------------------------------------------------
; Tells the chipset by its registers and sets chipset, chipset_modes and video_kib (the video
; memory the chipset reports). Every register that is written is put back as it was.
identify_chipset:
        mov byte [chipset], CHIP_NONE
        push es
        mov ax, 40h                 ; the BIOS keeps the CRTC port (3D4h, or 3B4h) at 40:63h
        mov es, ax
        mov ax, [es:63h]
        pop es
        mov [crtc_port], ax
        call probe_tseng
        jnc .done
        call probe_paradise
.done:
        ret

; Tseng: with the extension key given (3BFh = 03h, 3D8h = A0h), the segment select register
; 3CDh keeps what is written to it (bit patterns that both the ET3000 and the ET4000 store
; whole). The ET4000 also has the extended start address, CRTC index 33h; the ET3000 has no
; such register. CF clear when a Tseng chipset was found.
probe_tseng:
        mov dx, 3BFh
        mov al, 03h
        out dx, al
        mov dx, [crtc_port]
        add dx, 4                   ; 3D8h (3B8h in a monochrome mode)
        mov al, 0A0h
        out dx, al
        mov dx, 3CDh
        in al, dx
        mov bl, al
        mov al, 55h
        out dx, al
        in al, dx
        mov bh, al
        mov al, 6Ah
        out dx, al
        in al, dx
        xchg al, bl                 ; BL = second read, AL = the register's own value
        out dx, al
        cmp bh, 55h
        jne .none
        cmp bl, 6Ah
        jne .none

        mov word [chipset_modes], tseng_modes
        mov ah, 33h
        mov bl, 0Ah
        call crtc_index_keeps
        jc .et3000
        mov byte [chipset], CHIP_ET4000
        ; CRTC index 37h: bits 0-1 the memory bus width (1 8 bits, 2 16, 3 32), bit 3 the
        ; size of the memory chips (set: 256K chips). 64 KiB, x4 for the larger chips, x2
        ; for each step of the bus width.
        mov dx, [crtc_port]
        mov al, 37h
        out dx, al
        inc dx
        in al, dx
        mov bx, 64
        test al, 08h
        jz .width
        mov bx, 256
.width:
        and al, 03h
        cmp al, 1
        jbe .memory_known
        shl bx, 1
        cmp al, 2
        je .memory_known
        shl bx, 1
.memory_known:
        mov [video_kib], bx
        clc
        ret
.et3000:
        ; The ET3000 addresses at most 512 KiB and has no register that tells how much is
        ; fitted; every mode is set and read back all the same.
        mov byte [chipset], CHIP_ET3000
        mov word [video_kib], 512
        clc
        ret
.none:
        stc
        ret

; CF clear when CRTC index AH keeps the value BL (its low 4 bits) written to it. The
; register gets its own value back either way.
crtc_index_keeps:
        mov dx, [crtc_port]
        mov al, ah
        out dx, al
        inc dx
        in al, dx
        mov cl, al                  ; its own value
        mov al, bl
        out dx, al
        in al, dx
        xchg al, cl
        out dx, al
        and cl, 0Fh
        cmp cl, bl
        jne .no
        clc
        ret
.no:
        stc
        ret

; Paradise: the extended registers of the graphics controller (3CEh index 09h to 0Eh) work
; only while index 0Fh holds the unlock value 05h. Bank register 09h keeps a value written
; to it while unlocked, and no longer shows it once locked. Index 0Bh bits 6-7 tell the
; memory: 2 512 KiB, 3 1 MiB, otherwise 256 KiB. CF clear when a Paradise chipset was found.
probe_paradise:
        mov dx, 3CEh
        mov al, 0Fh
        out dx, al
        inc dx
        in al, dx
        mov [paradise_lock], al
        mov al, 05h                 ; unlock
        out dx, al
        dec dx
        mov al, 09h
        out dx, al
        inc dx
        in al, dx
        mov [paradise_bank], al
        mov al, 4Ah
        out dx, al
        in al, dx
        cmp al, 4Ah
        jne .restore_none
        dec dx
        mov al, 0Bh
        out dx, al
        inc dx
        in al, dx
        mov bl, al                  ; memory size bits
        call paradise_lock_value    ; locked: index 09h must no longer show 4Ah
        mov al, 09h
        out dx, al
        inc dx
        in al, dx
        dec dx
        cmp al, 4Ah
        je .restore_none
        call paradise_restore
        mov byte [chipset], CHIP_PARADISE
        mov word [chipset_modes], paradise_modes
        mov ax, 256
        and bl, 0C0h
        cmp bl, 80h
        jb .memory_known
        mov ax, 512
        je .memory_known
        mov ax, 1024
.memory_known:
        mov [video_kib], ax
        clc
        ret
.restore_none:
        call paradise_restore
        stc
        ret

; Locks the Paradise extensions (3CEh index 0Fh = 00h); DX = 3CEh afterwards.
paradise_lock_value:
        mov dx, 3CEh
        mov al, 0Fh
        out dx, al
        inc dx
        xor al, al
        out dx, al
        dec dx
        ret

; Gives bank register 09h and the lock register 0Fh their own values back.
paradise_restore:
        mov dx, 3CEh
        mov al, 0Fh
        out dx, al
        inc dx
        mov al, 05h
        out dx, al
        dec dx
        mov al, 09h
        out dx, al
        inc dx
        mov al, [paradise_bank]
        out dx, al
        dec dx
        mov al, 0Fh
        out dx, al
        inc dx
        mov al, [paradise_lock]
        out dx, al
        ret

; ---- lines --------------------------------------------------------------------------------
; Builds "Graphics Mode: AXxDXxCOLOURS." CR LF in line_text from width AX, height DX and the
; colour text at SI; CX = the line's length, CF clear.
build_line:
        push si
        push dx
        push ax
        mov si, text_prefix
        mov di, line_text
        call copy_text
        pop ax
        call format_decimal
        mov al, 'x'
        stosb
        pop ax
        call format_decimal
        mov al, 'x'
        stosb
        pop si
        call copy_text
        mov si, text_suffix
        call copy_text
        mov cx, di
        sub cx, line_text
        clc
        ret

; Appends line_text (CX bytes) to file_text unless the same line is there already.
add_line:
        mov bx, file_text
.compare:
        cmp bx, [file_end]
        jae .append
        mov si, line_text
        mov di, bx
        push cx
        repe cmpsb
        pop cx
        je .duplicate
.to_next_line:                      ; every line ends with LF
        cmp byte [bx], 10
        je .line_end
        inc bx
        jmp .to_next_line
.line_end:
        inc bx
        jmp .compare
.duplicate:
        ret
.append:
        cmp word [line_count], MAX_LINES
        jae .duplicate              ; full: the reader keeps no more
        mov si, line_text
        mov di, [file_end]
        rep movsb
        mov [file_end], di
        inc word [line_count]
        ret

; ---- the boot drive -----------------------------------------------------------------------
; Sets boot_letter: the drive of COMSPEC ("C:\COMMAND.COM"), which names the command
; interpreter the system was started from; when COMSPEC names no drive, the boot drive DOS
; reports (INT 21h AX=3305h, DL = 1 for A:); when neither tells, the current drive.
find_boot_drive:
        push ds
        mov ds, [cs:psp_segment]
        mov ds, [2Ch]               ; the environment: NAME=VALUE texts, ended by an empty one
        xor si, si
.next_variable:
        cmp byte [si], 0
        je .not_found
        mov di, comspec_name
        mov bx, si
.compare:
        mov al, [cs:di]
        cmp al, 0
        je .matched
        cmp al, [bx]
        jne .skip_variable
        inc bx
        inc di
        jmp .compare
.matched:
        mov al, [bx]                ; the value must begin with a letter and a colon
        cmp byte [bx + 1], ':'
        jne .not_found
        and al, 0DFh                ; upper case
        cmp al, 'A'
        jb .not_found
        cmp al, 'Z'
        ja .not_found
        pop ds
        jmp .found
.skip_variable:
        lodsb
        cmp al, 0
        jne .skip_variable
        jmp .next_variable
.not_found:
        pop ds
        mov ax, 3305h
        mov dl, 0
        int 21h
        mov al, dl
        cmp al, 1
        jb .current
        cmp al, 26
        ja .current
        add al, 'A' - 1
        jmp .found
.current:
        mov ah, 19h                 ; current drive, 0 = A
        int 21h
        add al, 'A'
.found:
        mov [boot_letter], al
        ret

; ---- the mode data file -------------------------------------------------------------------
; Creates \TALVEN on the boot drive when it is missing and writes file_text to
; \TALVEN\SVGADATA.PMI there, replacing an earlier file. CF set when the file cannot be
; written.
write_mode_file:
        mov al, [boot_letter]
        mov [dir_path], al
        mov [data_path], al
        mov dx, dir_path
        mov ah, 39h                 ; make directory; it failing because it exists is fine,
        int 21h                     ; any other failure shows when the file is created
        mov dx, data_path
        mov cx, [file_end]
        sub cx, file_text
        mov si, file_text
        jmp write_whole_file

; Writes AX in decimal at DI; DI ends after the digits.
format_decimal:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.emit:
        pop ax
        add al, '0'
        stosb
        loop .emit
        ret

; ---- shared routines ----------------------------------------------------------------------
%include "dos_io.inc"

; ---- tables -------------------------------------------------------------------------------
; The standard VGA graphics modes that every VGA BIOS sets (04h and 05h, 0Fh and 11h are
; the CGA-compatible and monochrome ones; 05h is 04h without colour burst, and 0Fh needs a
; monochrome monitor, so neither is listed).
vga_modes:
        BIOS_MODE 04h, 320, 200, 16, colours_4
        BIOS_MODE 06h, 640, 200, 16, colours_2
        BIOS_MODE 0Dh, 320, 200, 32, colours_16
        BIOS_MODE 0Eh, 640, 200, 64, colours_16
        BIOS_MODE 10h, 640, 350, 112, colours_16
        BIOS_MODE 11h, 640, 480, 38, colours_2
        BIOS_MODE 12h, 640, 480, 150, colours_16
        BIOS_MODE 13h, 320, 200, 63, colours_256
        db 0FFh

; The extended graphics modes of the Tseng BIOS. 2Fh, 38h and 3Dh exist on the ET4000 only:
; an ET3000 has too little memory for the last two, and its BIOS does not set 2Fh, which
; reading the mode back shows.
tseng_modes:
        BIOS_MODE 25h, 640, 480, 150, colours_16
        BIOS_MODE 29h, 800, 600, 235, colours_16
        BIOS_MODE 2Dh, 640, 350, 219, colours_256
        BIOS_MODE 2Eh, 640, 480, 300, colours_256
        BIOS_MODE 2Fh, 640, 400, 250, colours_256
        BIOS_MODE 30h, 800, 600, 469, colours_256
        BIOS_MODE 37h, 1024, 768, 384, colours_16
        BIOS_MODE 38h, 1024, 768, 768, colours_256
        BIOS_MODE 3Dh, 1280, 1024, 640, colours_16
        db 0FFh

; The extended graphics modes of the Paradise BIOS.
paradise_modes:
        BIOS_MODE 58h, 800, 600, 235, colours_16
        BIOS_MODE 5Dh, 1024, 768, 384, colours_16
        BIOS_MODE 5Eh, 640, 400, 250, colours_256
        BIOS_MODE 5Fh, 640, 480, 300, colours_256
        db 0FFh

; ---- texts --------------------------------------------------------------------------------
word_on         db 'ON', 0
word_init       db 'INIT', 0
comspec_name    db 'COMSPEC=', 0
text_prefix     db 'Graphics Mode: ', 0
text_suffix     db '.', 13, 10, 0
colours_2       db '2', 0
colours_4       db '4', 0
colours_16      db '16', 0
colours_256     db '256', 0
colours_32768   db '32768', 0
colours_65536   db '65536', 0
colours_16777216 db '16777216', 0
dir_path        db 'C:\TALVEN', 0
data_path       db 'C:\TALVEN\SVGADATA.PMI', 0
msg_usage       db 'SVGA: usage: SVGA ON [INIT]', 13, 10, 0
msg_no_svga     db 'SVGA: no SVGA adapter found (no VESA BIOS, no known chipset)', 13, 10, 0
msg_no_modes    db 'SVGA: the adapter drives no usable graphics mode', 13, 10, 0
msg_write_failed db 'SVGA: cannot write ', 0
msg_written     db ' graphics modes written to ', 0
msg_crlf        db 13, 10, 0
; The standard VGA modes need at most 150 KiB; a VESA adapter's own modes are checked
; against the memory its controller information reports.
                align 2, db 0
video_kib       dw 256
crtc_port       dw 3D4h

MZ_DATA_END

psp_segment     resw 1
init_requested  resb 1
original_mode   resb 1
mode_set        resb 1
chipset         resb 1
boot_letter     resb 1
paradise_lock   resb 1
paradise_bank   resb 1
                MZ_EVEN
chipset_modes   resw 1
line_count      resw 1
file_end        resw 1
number_text     resb 8
tail_text       resb 130
line_text       resb LINE_BYTES
controller_info resb 512
mode_info       resb 256
mode_list       resw MAX_MODES + 1
file_text       resb MAX_LINES * LINE_BYTES

MZ_END
