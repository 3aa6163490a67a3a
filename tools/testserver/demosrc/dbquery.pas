unit dbquery;

// Demo source of the stand-in's profiler unit dbquery.

interface

implementation

















































































































































































procedure TDbQuery.Open(const SQL: string);
begin
  // body of TDbQuery.Open
end;













procedure TDbQuery.Fetch;
begin
  // body of TDbQuery.Fetch
end;













procedure TDbQuery.Close;
begin
  // body of TDbQuery.Close
end;













procedure TDbQuery.Prepare(Params: TParams);
begin
  // body of TDbQuery.Prepare
end;













procedure TDbConnection.Connect;
begin
  // body of TDbConnection.Connect
end;













procedure TDbConnection.StartTransaction;
begin
  // body of TDbConnection.StartTransaction
end;













procedure TDbConnection.Commit;
begin
  // body of TDbConnection.Commit
end;





































end.
