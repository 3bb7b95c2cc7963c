# memcpy, memmove and memset for the 16-bit build. Pointers are 32-bit
# offsets into the flat data segment, so every string instruction carries the
# address-size prefix: without it the processor would move through SI, DI and
# CX, wrap at 64 KiB and stop short. ES = DS throughout (see interrupts.S).
    .code16
    .section .note.GNU-stack, "", @progbits
    .text

# void* memcpy(void* destination, const void* source, size_t count)
    .global memcpy
memcpy:
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
copy_forward:
    movl %ecx, %edx
    shrl $2, %ecx
    addr32 rep movsl
    movl %edx, %ecx
    andl $3, %ecx
    addr32 rep movsb
    popl %edi
    popl %esi
    retl

# void* memmove(void* destination, const void* source, size_t count)
# Forward unless the destination starts inside the source; then from the end
# backwards, byte by byte.
    .global memmove
memmove:
    pushl %esi
    pushl %edi
    movl 12(%esp), %edi
    movl 16(%esp), %esi
    movl 20(%esp), %ecx
    movl %edi, %eax
    movl %edi, %edx
    subl %esi, %edx
    cmpl %ecx, %edx
    jae copy_forward               # destination below source, or behind its end
    leal -1(%esi,%ecx), %esi
    leal -1(%edi,%ecx), %edi
    std
    addr32 rep movsb
    cld
    popl %edi
    popl %esi
    retl

# void* memset(void* destination, int value, size_t count)
    .global memset
memset:
    pushl %edi
    movl 8(%esp), %edi
    movzbl 12(%esp), %eax
    movl 16(%esp), %ecx
    imull $0x01010101, %eax, %eax
    movl %ecx, %edx
    shrl $2, %ecx
    addr32 rep stosl
    movl %edx, %ecx
    andl $3, %ecx
    addr32 rep stosb
    movl 8(%esp), %eax
    popl %edi
    retl
