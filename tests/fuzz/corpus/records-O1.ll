; ModuleID = 'records.c'
source_filename = "records.c"
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

%struct.big = type { [17 x i8], double, [3 x i64] }
%struct.__va_list_tag = type { i32, i32, ptr, ptr }

@.str = private unnamed_addr constant [5 x i8] c"tail\00", align 1
@tail = dso_local global { i32, [4 x i8], ptr, ptr } { i32 3, [4 x i8] zeroinitializer, ptr null, ptr @.str }, align 8
@.str.1 = private unnamed_addr constant [7 x i8] c"middle\00", align 1
@middle = dso_local global { i32, [4 x i8], ptr, ptr } { i32 2, [4 x i8] zeroinitializer, ptr @tail, ptr @.str.1 }, align 8
@.str.2 = private unnamed_addr constant [5 x i8] c"head\00", align 1
@head = dso_local local_unnamed_addr global { i32, [4 x i8], ptr, ptr } { i32 1, [4 x i8] zeroinitializer, ptr @middle, ptr @.str.2 }, align 8
@bigs = dso_local local_unnamed_addr global <{ { [17 x i8], [7 x i8], double, [3 x i64] }, %struct.big }> <{ { [17 x i8], [7 x i8], double, [3 x i64] } { [17 x i8] c"abc\00\00\00\00\00\00\00\00\00\00\00\00\00\00", [7 x i8] zeroinitializer, double 1.000000e+00, [3 x i64] [i64 1, i64 2, i64 3] }, %struct.big zeroinitializer }>, align 16
@handlers = internal unnamed_addr global [3 x ptr] zeroinitializer, align 16

; Function Attrs: nounwind uwtable
define dso_local i32 @walk(ptr noundef readonly captures(address_is_null) %0, ptr noundef readonly captures(none) %1) local_unnamed_addr #0 {
  %3 = icmp eq ptr %0, null
  br i1 %3, label %18, label %4

4:                                                ; preds = %2, %4
  %5 = phi i32 [ %14, %4 ], [ 0, %2 ]
  %6 = phi ptr [ %16, %4 ], [ %0, %2 ]
  %7 = load i32, ptr %6, align 8, !tbaa !9
  %8 = tail call i32 %1(i32 noundef %7) #5
  %9 = getelementptr inbounds nuw i8, ptr %6, i64 16
  %10 = load ptr, ptr %9, align 8, !tbaa !14
  %11 = load i8, ptr %10, align 1, !tbaa !15
  %12 = sext i8 %11 to i32
  %13 = add i32 %8, %5
  %14 = add i32 %13, %12
  %15 = getelementptr inbounds nuw i8, ptr %6, i64 8
  %16 = load ptr, ptr %15, align 8, !tbaa !16
  %17 = icmp eq ptr %16, null
  br i1 %17, label %18, label %4, !llvm.loop !17

18:                                               ; preds = %4, %2
  %19 = phi i32 [ 0, %2 ], [ %14, %4 ]
  ret i32 %19
}

; Function Attrs: mustprogress nocallback nofree nosync nounwind willreturn memory(argmem: readwrite)
declare void @llvm.lifetime.start.p0(ptr captures(none)) #1

; Function Attrs: mustprogress nocallback nofree nosync nounwind willreturn memory(argmem: readwrite)
declare void @llvm.lifetime.end.p0(ptr captures(none)) #1

; Function Attrs: mustprogress nofree norecurse nosync nounwind willreturn memory(none) uwtable
define dso_local noundef i32 @reinterpret(float noundef %0) local_unnamed_addr #2 {
  %2 = bitcast float %0 to i32
  %3 = lshr i32 %2, 16
  %4 = and i32 %3, 255
  %5 = xor i32 %4, %2
  ret i32 %5
}

; Function Attrs: nofree norecurse nosync nounwind uwtable
define dso_local i32 @sum_all(i32 noundef %0, ...) local_unnamed_addr #3 {
  %2 = alloca [1 x %struct.__va_list_tag], align 16
  call void @llvm.lifetime.start.p0(ptr nonnull %2) #5
  call void @llvm.va_start.p0(ptr nonnull %2)
  %3 = icmp sgt i32 %0, 0
  br i1 %3, label %4, label %10

4:                                                ; preds = %1
  %5 = load i32, ptr %2, align 16
  %6 = getelementptr inbounds nuw i8, ptr %2, i64 8
  %7 = getelementptr inbounds nuw i8, ptr %2, i64 16
  %8 = load ptr, ptr %7, align 16
  %9 = load ptr, ptr %6, align 8
  br label %12

10:                                               ; preds = %24, %1
  %11 = phi i32 [ 0, %1 ], [ %29, %24 ]
  call void @llvm.va_end.p0(ptr %2)
  call void @llvm.lifetime.end.p0(ptr nonnull %2) #5
  ret i32 %11

12:                                               ; preds = %4, %24
  %13 = phi ptr [ %9, %4 ], [ %25, %24 ]
  %14 = phi i32 [ 0, %4 ], [ %30, %24 ]
  %15 = phi i32 [ 0, %4 ], [ %29, %24 ]
  %16 = phi i32 [ %5, %4 ], [ %26, %24 ]
  %17 = icmp ult i32 %16, 41
  br i1 %17, label %18, label %22

18:                                               ; preds = %12
  %19 = zext nneg i32 %16 to i64
  %20 = getelementptr i8, ptr %8, i64 %19
  %21 = add nuw nsw i32 %16, 8
  store i32 %21, ptr %2, align 16
  br label %24

22:                                               ; preds = %12
  %23 = getelementptr i8, ptr %13, i64 8
  store ptr %23, ptr %6, align 8
  br label %24

24:                                               ; preds = %22, %18
  %25 = phi ptr [ %13, %18 ], [ %23, %22 ]
  %26 = phi i32 [ %21, %18 ], [ %16, %22 ]
  %27 = phi ptr [ %20, %18 ], [ %13, %22 ]
  %28 = load i32, ptr %27, align 4, !tbaa !5
  %29 = add nsw i32 %28, %15
  %30 = add nuw nsw i32 %14, 1
  %31 = icmp eq i32 %30, %0
  br i1 %31, label %10, label %12, !llvm.loop !20
}

; Function Attrs: mustprogress nocallback nofree nosync nounwind willreturn
declare void @llvm.va_start.p0(ptr) #4

; Function Attrs: mustprogress nocallback nofree nosync nounwind willreturn
declare void @llvm.va_end.p0(ptr) #4

; Function Attrs: nounwind uwtable
define dso_local i32 @run() local_unnamed_addr #0 {
  store ptr @twice, ptr @handlers, align 16, !tbaa !21
  store ptr @negate, ptr getelementptr inbounds nuw (i8, ptr @handlers, i64 8), align 8, !tbaa !21
  store ptr @twice, ptr getelementptr inbounds nuw (i8, ptr @handlers, i64 16), align 16, !tbaa !21
  %1 = load i32, ptr @head, align 8, !tbaa !9
  %2 = srem i32 %1, 3
  %3 = sext i32 %2 to i64
  %4 = getelementptr inbounds ptr, ptr @handlers, i64 %3
  %5 = load ptr, ptr %4, align 8, !tbaa !21
  br label %6

6:                                                ; preds = %6, %0
  %7 = phi i32 [ %16, %6 ], [ 0, %0 ]
  %8 = phi ptr [ %18, %6 ], [ @head, %0 ]
  %9 = load i32, ptr %8, align 8, !tbaa !9
  %10 = tail call i32 %5(i32 noundef %9) #5
  %11 = getelementptr inbounds nuw i8, ptr %8, i64 16
  %12 = load ptr, ptr %11, align 8, !tbaa !14
  %13 = load i8, ptr %12, align 1, !tbaa !15
  %14 = sext i8 %13 to i32
  %15 = add i32 %10, %7
  %16 = add i32 %15, %14
  %17 = getelementptr inbounds nuw i8, ptr %8, i64 8
  %18 = load ptr, ptr %17, align 8, !tbaa !16
  %19 = icmp eq ptr %18, null
  br i1 %19, label %20, label %6, !llvm.loop !17

20:                                               ; preds = %6
  %21 = tail call i32 (i32, ...) @sum_all(i32 noundef 3, i32 noundef 1, i32 noundef 2, i32 noundef 3)
  %22 = add nsw i32 %21, %16
  %23 = load double, ptr getelementptr inbounds nuw (i8, ptr @bigs, i64 24), align 8, !tbaa !22
  %24 = fptosi double %23 to i32
  %25 = add nsw i32 %22, %24
  ret i32 %25
}

; Function Attrs: mustprogress nofree norecurse nosync nounwind willreturn memory(none) uwtable
define internal range(i32 -2147483648, 2147483647) i32 @twice(i32 noundef %0) #2 {
  %2 = shl nsw i32 %0, 1
  ret i32 %2
}

; Function Attrs: mustprogress nofree norecurse nosync nounwind willreturn memory(none) uwtable
define internal range(i32 -2147483647, -2147483648) i32 @negate(i32 noundef %0) #2 {
  %2 = sub nsw i32 0, %0
  ret i32 %2
}

attributes #0 = { nounwind uwtable "min-legal-vector-width"="0" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86-64" "target-features"="+cmov,+cx8,+fxsr,+mmx,+sse,+sse2,+x87" "tune-cpu"="generic" }
attributes #1 = { mustprogress nocallback nofree nosync nounwind willreturn memory(argmem: readwrite) }
attributes #2 = { mustprogress nofree norecurse nosync nounwind willreturn memory(none) uwtable "min-legal-vector-width"="0" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86-64" "target-features"="+cmov,+cx8,+fxsr,+mmx,+sse,+sse2,+x87" "tune-cpu"="generic" }
attributes #3 = { nofree norecurse nosync nounwind uwtable "min-legal-vector-width"="0" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86-64" "target-features"="+cmov,+cx8,+fxsr,+mmx,+sse,+sse2,+x87" "tune-cpu"="generic" }
attributes #4 = { mustprogress nocallback nofree nosync nounwind willreturn }
attributes #5 = { nounwind }

!llvm.module.flags = !{!0, !1, !2, !3}
!llvm.errno.tbaa = !{!5}

!0 = !{i32 1, !"wchar_size", i32 4}
!1 = !{i32 8, !"PIC Level", i32 2}
!2 = !{i32 7, !"PIE Level", i32 2}
!3 = !{i32 7, !"uwtable", i32 2}
!4 = !{!"Debian clang version 22.1.8 (1~deb12u1)"}
!5 = !{!6, !6, i64 0}
!6 = !{!"int", !7, i64 0}
!7 = !{!"omnipotent char", !8, i64 0}
!8 = !{!"Simple C/C++ TBAA"}
!9 = !{!10, !6, i64 0}
!10 = !{!"node", !6, i64 0, !11, i64 8, !13, i64 16}
!11 = !{!"p1 _ZTS4node", !12, i64 0}
!12 = !{!"any pointer", !7, i64 0}
!13 = !{!"p1 omnipotent char", !12, i64 0}
!14 = !{!10, !13, i64 16}
!15 = !{!7, !7, i64 0}
!16 = !{!10, !11, i64 8}
!17 = distinct !{!17, !18, !19}
!18 = !{!"llvm.loop.mustprogress"}
!19 = !{!"llvm.loop.unroll.disable"}
!20 = distinct !{!20, !18, !19}
!21 = !{!12, !12, i64 0}
!22 = !{!23, !24, i64 24}
!23 = !{!"big", !7, i64 0, !24, i64 24, !7, i64 32}
!24 = !{!"double", !7, i64 0}
