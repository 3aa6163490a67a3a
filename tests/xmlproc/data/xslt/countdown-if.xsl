<?xml version="1.0"?>
<!-- A recursion by name ended by xsl:if: one call per level, each level
     inside the body of an xsl:if. Depth given by the parameter n. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:param name="n" select="1400"/>
  <xsl:template match="/">
    <out><xsl:call-template name="down"><xsl:with-param name="n" select="$n"/></xsl:call-template></out>
  </xsl:template>
  <xsl:template name="down">
    <xsl:param name="n"/>
    <xsl:if test="$n &gt; 0">
      <xsl:call-template name="down"><xsl:with-param name="n" select="$n - 1"/></xsl:call-template>
    </xsl:if>
    <xsl:if test="$n = 0"><bottom/></xsl:if>
  </xsl:template>
</xsl:stylesheet>
